// How many elements of the document match: those that selector matches (one
// that the page rejects matches none), of them only those whose text holds
// text when it is given; without a selector, the innermost elements that a
// person sees and whose text holds text (an element around a counted one
// is not counted again). Text is compared in any letter case.
function countMatches(selector, text) {
  const wanted = text.toLowerCase();
  const holds = (el) => typeof el.innerText === 'string' && el.innerText.toLowerCase().includes(wanted);
  if (selector) {
    try {
      return Array.from(document.querySelectorAll(selector)).filter((el) => !wanted || holds(el)).length;
    } catch (e) {
      return 0;
    }
  }
  const seen = (el) => typeof el.checkVisibility !== 'function' || el.checkVisibility({visibilityProperty: true});
  let n = 0;
  const walk = (el) => {
    let inner = false;
    for (const child of el.children) if (walk(child)) inner = true;
    if (inner) return true;
    if (el !== document.body && holds(el) && seen(el)) {
      n++;
      return true;
    }
    return false;
  };
  if (document.body) walk(document.body);
  return n;
}
