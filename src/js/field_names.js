// The names by which a person could mean the fields a person can see and
// type into: each field's label, else its aria-label, placeholder or name,
// once each, in document order, at most 50.
function fieldNames() {
  const out = [];
  const seen = new Set();
  const fields = document.querySelectorAll('input, textarea, [contenteditable=""], [contenteditable="true"]');
  const skip = new Set(['hidden', 'submit', 'button', 'reset', 'image', 'checkbox', 'radio', 'file', 'range', 'color']);
  for (const f of fields) {
    if (out.length >= 50) break;
    if (f.tagName === 'INPUT' && skip.has((f.getAttribute('type') || '').toLowerCase())) continue;
    if (!f.getClientRects().length) continue;
    if (typeof f.checkVisibility === 'function' && !f.checkVisibility({visibilityProperty: true, opacityProperty: true}))
      continue;
    let name = '';
    if (f.labels && f.labels.length) name = f.labels[0].textContent;
    if (!name.trim()) name = f.getAttribute('aria-label') || f.getAttribute('placeholder') || f.getAttribute('name') || '';
    name = name.replace(/\s+/g, ' ').trim();
    if (!name || seen.has(name)) continue;
    seen.add(name);
    out.push(name);
  }
  return out;
}
