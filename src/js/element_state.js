// What a person sees of the element (this) and what its checks ask about:
// whether it has the focus (followed into shadow roots), is checked (a
// native box's state, else aria-checked; null when it cannot be), is
// disabled (natively or by aria-disabled on it or around it), is visible
// (rendered with a size, not hidden by its styles), is expanded or
// selected (null when it says neither), its value (a field's, null for
// other elements), the attribute named by name (null when absent) and its
// classes.
function elementState(name) {
  const el = this;
  let active = document.activeElement;
  while (active && active.shadowRoot && active.shadowRoot.activeElement) active = active.shadowRoot.activeElement;
  const flag = (attr) => {
    const v = el.getAttribute(attr);
    return v === 'true' ? true : v === 'false' ? false : null;
  };
  let checked = null;
  if (el instanceof HTMLInputElement && (el.type === 'checkbox' || el.type === 'radio')) {
    checked = el.indeterminate ? 'mixed' : el.checked;
  } else {
    const v = el.getAttribute('aria-checked') ?? el.getAttribute('aria-pressed');
    checked = v === 'mixed' ? 'mixed' : v === 'true' ? true : v === 'false' ? false : null;
  }
  const rect = el.getBoundingClientRect();
  const styled = typeof el.checkVisibility === 'function' ? el.checkVisibility({visibilityProperty: true}) : true;
  let expanded = flag('aria-expanded');
  if (expanded === null && el instanceof HTMLDetailsElement) expanded = el.open;
  let selected = flag('aria-selected');
  if (selected === null && el instanceof HTMLOptionElement) selected = el.selected;
  const field = el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement;
  return {
    focused: el === active,
    checked,
    disabled: (el.matches && el.matches(':disabled')) || !!el.closest('[aria-disabled="true"]'),
    visible: styled && rect.width > 0 && rect.height > 0,
    expanded,
    selected,
    value: field ? el.value : el.isContentEditable ? el.textContent : null,
    attribute: name ? el.getAttribute(name) : null,
    classes: Array.from(el.classList),
  };
}
