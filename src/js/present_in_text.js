// Whether the page shows text as a person reads it (across elements and
// open shadow roots, in any letter case, white space collapsed), inside
// the scope that inText or inCss give, or, with values, whether a text
// field there holds it (what a person typed is in no markup).
function presentInText(kit, text, values, inText, inCss) {
  const scoped = kit.scopes(inText, inCss);
  const roots = scoped || [document];
  if (roots.some(root => kit.shows(root, text))) return true;
  if (!values) return false;
  const wanted = kit.asked(text);
  for (const field of kit.queryAll('input, textarea'))
    if (kit.inScope(field, scoped) && String(field.value).toLowerCase().includes(wanted)) return true;
  return false;
}
