// Why what has the focus cannot take typed text ("nothing has the focus",
// "the focused <button> takes no text", "the focused field is disabled"),
// or empty when it can; and whether it is a password field, whose text
// output never shows. The focus is followed into shadow roots; a frame's
// document is the frame's to decide.
function focusedTakesText() {
  let el = document.activeElement;
  while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;
  const whyNoText = () => {
    if (!el || el === document.body || el === document.documentElement) {
      return document.designMode === 'on' || (el && el.isContentEditable) ? '' : 'nothing has the focus';
    }
    if (el.isContentEditable || el.tagName === 'IFRAME' || el.tagName === 'FRAME') return '';
    const tag = el.tagName.toLowerCase();
    const noText = ['checkbox', 'radio', 'button', 'submit', 'reset', 'file', 'image', 'range', 'color', 'hidden'];
    if (tag === 'input' && noText.includes(el.type)) return `the focused ${el.type} input takes no text`;
    if (tag !== 'input' && tag !== 'textarea') return `the focused <${tag}> takes no text`;
    if (el.disabled) return 'the focused field is disabled';
    if (el.readOnly) return 'the focused field is read-only';
    return '';
  };
  return [whyNoText(), !!el && el.tagName === 'INPUT' && el.type === 'password'];
}
