// Focuses the field (this) and, when it has a value, empties it the way the
// page would see a person clear it. An editable region keeps its text.
function focusAndEmpty() {
  this.focus();
  if (this.value !== undefined && this.value !== null) {
    this.value = '';
    this.dispatchEvent(new Event('input', {bubbles: true}));
  }
}
