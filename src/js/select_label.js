// The first control of the form cell whose label reads label (trimmed, any
// letter case, a trailing run of asterisks and white space ignored), inside
// the scope that inText or inCss give; null when no cell has both.
function selectLabel(kit, label, inText, inCss) {
  const wanted = label.toLowerCase();
  const scoped = kit.scopes(inText, inCss);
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
