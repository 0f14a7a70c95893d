// The dialog record as "kind: message → answered" lines, oldest first.
function dialogLines() {
  const asked = window.__vornDialogs;
  return Array.isArray(asked) ? asked.map((d) => d.kind + ': ' + d.message + ' \u2192 ' + d.answered) : [];
}
