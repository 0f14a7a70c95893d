// Gives the element (this) the focus, as a person's Tab or press would
// reach it: the element itself, else the nearest element around it that
// can take the focus. Whether the focus landed there (followed into shadow
// roots).
function focusElement() {
  const deepActive = () => {
    let a = document.activeElement;
    while (a && a.shadowRoot && a.shadowRoot.activeElement) a = a.shadowRoot.activeElement;
    return a;
  };
  const focusable = 'a[href], button, input, select, textarea, summary, [tabindex], [contenteditable]';
  for (let el = this; el; el = el.parentElement || (el.getRootNode() && el.getRootNode().host) || null) {
    if (el !== this && !el.matches(focusable)) continue;
    el.focus();
    const active = deepActive();
    if (active === el || (active && el.shadowRoot && el.shadowRoot.contains(active))) return true;
  }
  return false;
}
