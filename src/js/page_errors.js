// The text of every error the capture script recorded in this tab, oldest
// first, as JSON text; null when the script never ran here.
function pageErrors() {
  const read = window.__vornRecords;
  return typeof read === 'function' ? read('errors') : null;
}
