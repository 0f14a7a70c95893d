// Element lookups by selector, run on the window. mode is "index" (the
// index-th match), "text" (the first match whose trimmed text contains text
// in any letter case) or "first". A selector the page rejects finds nothing:
// the caller keeps trying, as it does for an element that is not there yet.
(selector, mode, text, index) => {
  let all;
  try {
    if (mode === 'first') return document.querySelector(selector);
    all = document.querySelectorAll(selector);
  } catch (e) {
    return null;
  }
  if (mode === 'index') return index < all.length ? all[index] : null;
  const wanted = text.toLowerCase();
  for (const el of all) {
    if ((el.textContent || '').trim().toLowerCase().includes(wanted)) return el;
  }
  return null;
}
