// How many elements of the document match, inside the scope that inText or
// inCss give: those that selector matches (open shadow roots included; one
// that the page rejects matches none), of them only those whose shown text
// holds text when it is given; without a selector, the innermost elements
// that a person sees and whose text holds text (an element around a
// counted one is not counted again). Text is compared in any letter case,
// or with exact, as the whole text, letter case and all.
function countMatches(kit, selector, text, exact, inText, inCss) {
  const scoped = kit.scopes(inText, inCss);
  const holds = (el) => {
    if (!text) return true;
    if (!exact) return kit.shows(el, text);
    return kit.normal(kit.shown(el, true).all, true) === kit.normal(text, true);
  };
  if (selector) {
    let all;
    try {
      all = kit.queryAll(selector);
    } catch (e) {
      return 0;
    }
    return all.filter((el) => kit.inScope(el, scoped) && holds(el)).length;
  }
  const seen = (el) => typeof el.checkVisibility !== 'function' || el.checkVisibility({visibilityProperty: true});
  return kit.holders(document, text, exact).filter((el) => el !== document.body && seen(el) && kit.inScope(el, scoped))
      .length;
}
