// The texts of the failed loads, failed requests and policy violations that
// the capture script recorded in this tab, oldest first, as JSON text; null
// when the script never ran here.
function requestErrors() {
  const read = window.__vornRecords;
  return typeof read === 'function' ? read('requestErrors') : null;
}
