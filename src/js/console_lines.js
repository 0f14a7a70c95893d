// The console log, oldest first, as JSON text of [level, text] pairs; null
// when the capture script never ran in this document.
function consoleLines() {
  const read = window.__vornRecords;
  return typeof read === 'function' ? read('console') : null;
}
