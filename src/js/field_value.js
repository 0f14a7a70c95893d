// What the field (this) shows: its value, else its text.
function fieldValue() {
  if (this.value !== undefined && this.value !== null) return String(this.value);
  return this.textContent || '';
}
