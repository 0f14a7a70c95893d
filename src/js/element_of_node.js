// Static text is backed by a text node: the element is its parent. One call
// both tells and fetches.
function() { return this.nodeType === 3 ? this.parentElement : this; }
