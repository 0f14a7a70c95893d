// The centre of the element's (this) box, [x, y] in its document's
// viewport; null when it has no box.
function boxCentre() {
  const r = this.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return null;
  return [r.left + r.width / 2, r.top + r.height / 2];
}
