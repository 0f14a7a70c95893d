// The text field that a person would call label, when its accessible name
// does not say it: a field's name is only one of its placeholder, labels,
// aria-label and title, but a person reads any of them. Else the input or
// textarea whose name attribute is label exactly. Only fields inside the
// scope that inText or inCss give count; of several, the first that a
// person could use.
(kit, label, inText, inCss) => {
  const wanted = kit.normal(label);
  const cleaned = s => kit.normal(s).replace(/[ *]+$/, '');
  const scoped = kit.scopes(inText, inCss);
  const fields = kit.queryAll('input:not([type=hidden]):not([type=checkbox]):not([type=radio]):not([type=button])' +
      ':not([type=submit]):not([type=reset]):not([type=file]), textarea, [contenteditable=""], ' +
      '[contenteditable=true], [role=textbox], [role=searchbox], [role=combobox], [role=spinbutton], [role=slider]')
      .filter(el => kit.inScope(el, scoped));
  const namers = el => {
    const out = [];
    for (const attr of ['placeholder', 'aria-placeholder', 'aria-label', 'title'])
      if (el.hasAttribute(attr)) out.push(el.getAttribute(attr));
    if (el.labels) for (const l of el.labels) out.push(l.textContent);
    const root = el.getRootNode();
    for (const id of (el.getAttribute('aria-labelledby') || '').split(/\s+/).filter(Boolean)) {
      const target = root.getElementById ? root.getElementById(id) : null;
      if (target) out.push(target.textContent);
    }
    return out;
  };
  const named = wanted ? fields.filter(el => namers(el).some(n => cleaned(n).includes(wanted))) : [];
  if (named.length) return kit.preferUsable(named);
  return fields.find(el => (el.localName === 'input' || el.localName === 'textarea') &&
                           el.getAttribute('name') === label) || null;
}
