// Presses the option of an open custom dropdown whose text equals or
// contains value (any letter case): first among the rows of a .Popup, then,
// when those offer none, among the displayed elements with role option,
// those of the list that the widget (this) controls or owns first. Returns
// the JSON text of {found: true}, or of {found: false, options} with the
// first 10 texts offered.
function selectFromPopup(value) {
  const wanted = value.toLowerCase();
  const press = (el) => {
    const rect = el.getBoundingClientRect();
    const init = {
      bubbles: true,
      cancelable: true,
      view: window,
      clientX: rect.left + rect.width / 2,
      clientY: rect.top + rect.height / 2,
      button: 0,
      buttons: 1,
    };
    el.dispatchEvent(new PointerEvent('pointerdown', init));
    el.dispatchEvent(new MouseEvent('mousedown', init));
    el.dispatchEvent(new PointerEvent('pointerup', init));
    el.dispatchEvent(new MouseEvent('mouseup', init));
    el.click();
    return JSON.stringify({found: true});
  };
  // Walks candidates in order: presses the first that matches, else collects
  // their non-empty texts.
  const search = (candidates) => {
    const texts = [];
    for (const el of candidates) {
      const text = (el.textContent || '').trim();
      if (text === '') continue;
      texts.push(text);
      if (text.toLowerCase().includes(wanted)) return {pressed: press(el)};
    }
    return {texts: texts};
  };

  let candidates = [];
  for (const sel of ['.Popup .row', '.Popup .option', '.Popup li'])
    candidates = candidates.concat(Array.from(document.querySelectorAll(sel)));
  const popup = search(candidates);
  if (popup.pressed) return popup.pressed;

  const displayed = (el) => {
    if (el.getClientRects().length === 0) return false;
    const style = getComputedStyle(el);
    return style.visibility !== 'hidden' && style.display !== 'none';
  };
  const ids = ((this.getAttribute && (this.getAttribute('aria-controls') || '') + ' ' +
                (this.getAttribute('aria-owns') || '')) || '').split(/\s+/).filter(Boolean);
  const own = [];
  for (const id of ids) {
    const list = document.getElementById(id);
    if (list) own.push(...list.querySelectorAll('[role="option"]'));
  }
  const rest = Array.from(document.querySelectorAll('[role="option"]')).filter((o) => !own.includes(o));
  const aria = search(own.concat(rest).filter(displayed));
  if (aria.pressed) return aria.pressed;

  const offered = aria.texts.length > 0 ? aria.texts : popup.texts;
  return JSON.stringify({found: false, options: offered.slice(0, 10)});
}
