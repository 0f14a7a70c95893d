// Focuses the field (this) and makes ready what is typed next to replace
// its value, as a person would: the whole text selected, so that the typing
// goes over it (one change for the page, and no second layout of a large
// page in between). When the value is to become empty, or the field cannot
// tell its selection, the value is emptied the way the page would see a
// person clear it. An editable region keeps its text.
function focusAndEmpty(replacing) {
  this.focus();
  if (this.value === undefined || this.value === null || this.value === '') return;
  if (replacing && this.getRootNode().activeElement === this) {
    try {
      this.select();
      if (this.selectionStart === 0 && this.selectionEnd === this.value.length) return;
    } catch (e) {}
  }
  this.value = '';
  this.dispatchEvent(new Event('input', {bubbles: true}));
}
