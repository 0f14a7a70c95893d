// The dropdown that label names, inside the scope that inText or inCss
// give: a custom .Select whose text holds label (any letter case; of
// several, the first a person could use), else the first control of the
// form cell whose label reads label (trimmed, any letter case, a trailing
// run of asterisks and white space ignored); null when there is neither.
function selectLabel(kit, label, inText, inCss) {
  const scoped = kit.scopes(inText, inCss);
  const asked = kit.asked(label);
  const custom = kit.queryAll('.Select')
      .filter(el => kit.inScope(el, scoped) && (el.textContent || '').trim().toLowerCase().includes(asked));
  if (custom.length) return kit.preferUsable(custom);
  const wanted = label.toLowerCase();
  for (const cell of kit.queryAll('.FormCell, .FormField, .field')) {
    for (const l of cell.querySelectorAll('.label, label')) {
      const text = (l.textContent || '').trim().toLowerCase().replace(/[*\s]+$/, '');
      if (text !== wanted) continue;
      const control = cell.querySelector('.Select, select, .Input input, input');
      if (control && kit.inScope(control, scoped)) return control;
    }
  }
  return null;
}
