// What the page sees of its size: [innerWidth, innerHeight, outerWidth,
// outerHeight], the viewport and the window around it, in CSS pixels.
function viewportSize() {
  return [window.innerWidth, window.innerHeight, window.outerWidth, window.outerHeight];
}
