// The elements that hold frames (iframe and frame) in this document, in
// document order; null when there are none, so that a page without frames
// answers with one small value.
function frameOwners() {
  const found = document.querySelectorAll('iframe, frame');
  return found.length ? Array.from(found) : null;
}
