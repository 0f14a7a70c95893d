// The first text field whose name attribute is name, inside the scope that
// inText or inCss give; null when there is none.
function inputByName(kit, name, inText, inCss) {
  const scoped = kit.scopes(inText, inCss);
  for (const el of kit.queryAll('input, textarea'))
    if (el.getAttribute('name') === name && kit.inScope(el, scoped)) return el;
  return null;
}
