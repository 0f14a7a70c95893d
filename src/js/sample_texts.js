(selector) => {
  const all = document.querySelectorAll(selector);
  const texts = [];
  for (const el of all) {
    const t = (el.textContent || '').trim();
    if (t === '' || t.length >= 40 || texts.includes(t)) continue;
    texts.push(t);
    if (texts.length === 5) break;
  }
  return JSON.stringify({count: all.length, texts: texts});
}
