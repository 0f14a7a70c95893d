// Presses the element (this) the way a pointer does, at the centre of its
// box: pointerdown, mousedown, the focus, pointerup, mouseup, then the
// kind's own ending: the element's click for "click", click plus a second
// click and dblclick events for "dblclick", a contextmenu event for
// "rightclick". As a mouse press does, unless the page cancels mousedown,
// the focus goes to the nearest element around the press that can take it
// (itself or an ancestor, across shadow roots), and away from where it was
// when none can.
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
  if (el.dispatchEvent(new MouseEvent('mousedown', init))) {
    let focused = false;
    for (let n = el; n && !focused; n = n.assignedSlot || (n.parentNode && n.parentNode.nodeType === 11 ? n.parentNode.host : n.parentNode)) {
      if (n.nodeType !== 1 || typeof n.focus !== 'function') continue;
      n.focus({preventScroll: true});
      // :focus needs a focused window, which a background tab is not.
      focused = n.getRootNode().activeElement === n;
    }
    const active = document.activeElement;
    if (!focused && active && active !== document.body && typeof active.blur === 'function') active.blur();
  }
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
