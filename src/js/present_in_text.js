// Whether text, in any letter case, is in the page's rendered text or in the
// current value of a text field (what a person typed is in no markup).
function presentInText(text) {
  const wanted = text.toLowerCase();
  if (!document.body) return false;
  if (document.body.innerText.toLowerCase().includes(wanted)) return true;
  for (const field of document.querySelectorAll('input, textarea'))
    if (String(field.value).toLowerCase().includes(wanted)) return true;
  return false;
}
