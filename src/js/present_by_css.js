// Whether an element that selector matches is displayed (by its own
// computed style) and, when text is not empty, holds text in any letter
// case. A selector the page cannot parse throws.
function presentByCSS(selector, text) {
  const wanted = text.toLowerCase();
  for (const el of document.querySelectorAll(selector)) {
    const style = getComputedStyle(el);
    if (style.display === 'none' || style.visibility === 'hidden') continue;
    if (wanted === '') return true;
    const shown = el.innerText || el.textContent || '';
    if (shown.toLowerCase().includes(wanted)) return true;
  }
  return false;
}
