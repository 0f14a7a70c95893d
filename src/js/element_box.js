// Brings the element (this) to the middle of the viewport and returns its
// bounding client rectangle as [x, y, width, height] in CSS pixels, moved by
// the page's scroll offset: a capture's clip is measured from the top left
// corner of the document, not from that of the window.
function elementBox() {
  this.scrollIntoView({ block: 'center', inline: 'center' });
  const rect = this.getBoundingClientRect();
  return [rect.x + window.scrollX, rect.y + window.scrollY, rect.width, rect.height];
}
