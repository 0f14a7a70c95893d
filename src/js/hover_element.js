// Shows the pointer over the element (this) to the page's handlers, at the
// centre of its box: pointerover, mouseover, pointermove, mousemove. These
// are the page's own events, not the browser's input, so rules that follow
// the browser's hover state (a CSS :hover) are not affected.
function hoverElement() {
  const el = this;
  const rect = el.getBoundingClientRect();
  const init = {
    bubbles: true,
    cancelable: true,
    view: window,
    clientX: rect.left + rect.width / 2,
    clientY: rect.top + rect.height / 2,
  };
  el.dispatchEvent(new PointerEvent('pointerover', init));
  el.dispatchEvent(new MouseEvent('mouseover', init));
  el.dispatchEvent(new PointerEvent('pointermove', init));
  el.dispatchEvent(new MouseEvent('mousemove', init));
}
