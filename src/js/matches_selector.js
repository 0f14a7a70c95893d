// Whether the element (this) matches selector; a selector the page rejects
// matches nothing.
function matchesSelector(selector) {
  try {
    return this.matches(selector);
  } catch (e) {
    return false;
  }
}
