// Whether a person could press the element (this) once it is scrolled to:
// it is rendered and visible, has a size, is not cut away by a box around
// it that clips its content (a collapsed panel), and some of it lies inside
// the page (not pushed off its left or top edge, or past its scrollable end,
// as an off-canvas menu is).
function couldPress() {
  const el = this;
  if (!el.getClientRects || el.getClientRects().length === 0) return false;
  const style = getComputedStyle(el);
  if (style.display === 'none' || style.visibility === 'hidden') return false;
  const rect = el.getBoundingClientRect();
  if (rect.width <= 0 || rect.height <= 0) return false;
  for (let box = el.parentElement; box && box !== document.body; box = box.parentElement) {
    const s = getComputedStyle(box);
    if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
    const r = box.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0 || rect.right <= r.left || rect.left >= r.right || rect.bottom <= r.top ||
        rect.top >= r.bottom)
      return false;
  }
  const page = document.scrollingElement || document.documentElement;
  const left = rect.left + window.scrollX;
  const top = rect.top + window.scrollY;
  return left + rect.width > 0 && top + rect.height > 0 && left < page.scrollWidth && top < page.scrollHeight;
}
