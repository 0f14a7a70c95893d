// Why nobody could type into the field (this): "disabled", "readonly" or
// "not visible"; empty when it takes input. Only the field's own style counts.
function refusesInput() {
  if (this.disabled) return 'disabled';
  if (this.readOnly) return 'readonly';
  const style = getComputedStyle(this);
  if (style.display === 'none' || style.visibility === 'hidden') return 'not visible';
  return '';
}
