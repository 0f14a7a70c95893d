// The elements that hold frames (iframe and frame) in this document, open
// shadow roots included, in document order (a shadow root's where its host
// is); null when there are none, so that a page without frames answers with
// one small value.
function frameOwners() {
  const all = document.querySelectorAll('*');
  let hosts = false;
  for (let i = 0; i < all.length && !hosts; i++) hosts = !!all[i].shadowRoot;
  if (!hosts) {
    const found = document.querySelectorAll('iframe, frame');
    return found.length ? Array.from(found) : null;
  }
  const found = [];
  const visit = (root) => {
    for (const el of root.querySelectorAll('*')) {
      if (el.localName === 'iframe' || el.localName === 'frame') found.push(el);
      if (el.shadowRoot) visit(el.shadowRoot);
    }
  };
  visit(document);
  return found.length ? found : null;
}
