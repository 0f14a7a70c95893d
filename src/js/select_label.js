// The first control of the form cell whose label reads label (trimmed, any
// letter case, a trailing run of asterisks and white space ignored); null
// when no cell has both.
(label) => {
  const wanted = label.toLowerCase();
  for (const cell of document.querySelectorAll('.FormCell, .FormField, .field')) {
    for (const l of cell.querySelectorAll('.label, label')) {
      const text = (l.textContent || '').trim().toLowerCase().replace(/[*\s]+$/, '');
      if (text !== wanted) continue;
      const control = cell.querySelector('.Select, select, .Input input, input');
      if (control) return control;
    }
  }
  return null;
}
