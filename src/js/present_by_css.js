// Whether an element that selector matches (into open shadow roots, inside
// the scope that inText or inCss give) is displayed (by its own computed
// style) and, when text is not empty, shows text in any letter case. A
// selector the page cannot parse throws.
function presentByCSS(kit, selector, text, inText, inCss) {
  const scoped = kit.scopes(inText, inCss);
  for (const el of kit.queryAll(selector)) {
    if (!kit.inScope(el, scoped)) continue;
    const style = getComputedStyle(el);
    if (style.display === 'none' || style.visibility === 'hidden') continue;
    if (text === '' || kit.shows(el, text)) return true;
  }
  return false;
}
