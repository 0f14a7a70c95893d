// Element lookups by selector, run on the window, with the lookup kit.
// mode is "index" (the index-th match), "text" (the matches whose text
// contains text in any letter case) or "first" (every match); of several,
// the first that a person could use, else the first. Matches outside the
// scope that inText or inCss give do not count. A selector the page
// rejects finds nothing: the caller keeps trying, as it does for an element
// that is not there yet.
(kit, selector, mode, text, index, inText, inCss) => {
  let all;
  try {
    all = kit.queryAll(selector);
  } catch (e) {
    return null;
  }
  const scoped = kit.scopes(inText, inCss);
  if (scoped) all = all.filter(el => kit.inScope(el, scoped));
  if (mode === 'index') return index < all.length ? all[index] : null;
  if (mode === 'text') {
    const wanted = kit.asked(text);
    all = all.filter(el => (el.textContent || '').trim().toLowerCase().includes(wanted));
  }
  return kit.preferUsable(all);
}
