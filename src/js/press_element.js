// Presses the element (this) the way a pointer does, at the centre of its
// box: pointerdown, mousedown, focus, pointerup, mouseup, then the kind's
// own ending: the element's click for "click", click plus a second click and
// dblclick events for "dblclick", a contextmenu event for "rightclick".
function pressElement(kind) {
  const el = this;
  const rect = el.getBoundingClientRect();
  const button = kind === 'rightclick' ? 2 : 0;
  const init = {
    bubbles: true,
    cancelable: true,
    view: window,
    clientX: rect.left + rect.width / 2,
    clientY: rect.top + rect.height / 2,
    button: button,
    buttons: button === 2 ? 2 : 1,
  };
  el.dispatchEvent(new PointerEvent('pointerdown', init));
  el.dispatchEvent(new MouseEvent('mousedown', init));
  if (typeof el.focus === 'function') el.focus();
  el.dispatchEvent(new PointerEvent('pointerup', init));
  el.dispatchEvent(new MouseEvent('mouseup', init));
  if (kind === 'rightclick') {
    el.dispatchEvent(new MouseEvent('contextmenu', init));
  } else if (kind === 'dblclick') {
    el.click();
    el.dispatchEvent(new MouseEvent('click', init));
    el.dispatchEvent(new MouseEvent('dblclick', init));
  } else {
    el.click();
  }
}
