// Gives the document's capture script the tab's new answer to dialogs; it
// takes it only with the tab's key.
function answerDialogs(key, accept, text) {
  const records = window.__vornRecords;
  if (typeof records === 'function') records('answer', key, accept, text);
}
