// Hands the document's capture script the binding, if it has none (the
// document was made while a command was attached, before the binding was
// there), and has it tell again the questions it kept: those asked while no
// command was attached reach us so. key is the tab's.
function tellDialogs(key) {
  const records = window.__vornRecords;
  if (typeof records !== 'function') return;
  // Only the binding itself: a plain property holding a function.
  const d = Object.getOwnPropertyDescriptor(window, '__vornHeard');
  if (d && 'value' in d && d.configurable === true && typeof d.value === 'function') records('bind', key, d.value);
  records('tell', key);
}
