// The text of every error the capture script recorded in this tab, oldest
// first; none when the script never ran here.
function pageErrors() {
  const errors = window.__vornErrors;
  if (errors === undefined) return [];
  return errors.map((record) => record.text);
}
