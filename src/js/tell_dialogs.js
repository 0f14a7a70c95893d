// Has the document's capture script take the binding, if it has none (the
// document was made while a command was attached, before the binding was
// there), and tell again the questions it kept: those asked while no
// command was attached reach us so. key is the tab's.
function tellDialogs(key) {
  const records = window.__vornRecords;
  if (typeof records !== 'function') return;
  records('bind', key);
  records('tell', key);
}
