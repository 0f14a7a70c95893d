// What the page asked, oldest first, as JSON text of [kind, message,
// answer] triples; null when the capture script never ran in this document.
function dialogLines() {
  const read = window.__vornRecords;
  return typeof read === 'function' ? read('dialogs') : null;
}
