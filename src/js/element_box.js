// Brings the element (this) to the middle of the viewport and returns its
// bounding client rectangle as [x, y, width, height] in CSS pixels, moved by
// the page's scroll offset: a capture's clip is measured from the top left
// corner of the document, not from that of the window.
// The answer comes once a frame has been painted at the new scroll position:
// a capture taken sooner may find that part of the page not painted yet
// (blank). A tab that paints no frames (in the background) answers after a
// short wait instead.
function elementBox() {
  this.scrollIntoView({ block: 'center', inline: 'center' });
  const rect = this.getBoundingClientRect();
  const box = [rect.x + window.scrollX, rect.y + window.scrollY, rect.width, rect.height];
  return new Promise(resolve => {
    const done = () => resolve(box);
    setTimeout(done, 200);
    requestAnimationFrame(() => requestAnimationFrame(done));
  });
}
