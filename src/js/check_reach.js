// Whether a person could reach the element (this): scrolls it to the middle
// of the viewport, then reports {disabled, unseen, covered, x, y}. unseen names why
// it cannot be seen; covered describes the element that a press at its
// centre would hit instead. Shadow roots are looked into: the document's hit
// is only the outermost host, and a hit anywhere inside the element's own
// composed tree is the element itself, as is a hit on a label of its own
// (the label passes its press to its control). A hit on an element around
// it is not: the element is drawn under its container's background. A
// transparent element (opacity:0) counts as reached when it is on top at
// that point: custom checkboxes and switches lay a transparent input over
// (or under the label of) what they draw, and a person presses exactly
// there; inside a transparent container nothing is seen. x and y are where
// a press lands, in the viewport of the element's document: the centre, or
// for an element broken over lines (a link that wraps) the centre of its
// first piece that a press there would reach.
function checkReach() {
  const el = this;
  el.scrollIntoView({block: 'center', inline: 'center'});
  const style = getComputedStyle(el);
  const rect = el.getBoundingClientRect();

  let unseen = '';
  if (style.display === 'none') unseen = 'not rendered (display:none)';
  else if (style.visibility === 'hidden') unseen = 'invisible (visibility:hidden)';
  else if (rect.width <= 0 || rect.height <= 0) unseen = 'zero-sized';
  else if (style.pointerEvents === 'none') unseen = 'click-through (pointer-events:none)';
  else if (rect.bottom < 0 || rect.right < 0 || rect.top > window.innerHeight || rect.left > window.innerWidth)
    unseen = 'outside the viewport even after scrolling to it';

  const disabled = !!el.disabled || (el.getAttribute && el.getAttribute('aria-disabled') === 'true') ||
                   !!(el.closest && el.closest('fieldset[disabled]'));

  // The parent in the composed tree: a slotted node's slot, a shadow root's host.
  const up = (n) => n.assignedSlot || n.parentNode || n.host || null;
  const within = (inner, outer) => {
    for (let n = inner; n; n = up(n)) if (n === outer) return true;
    return false;
  };

  const ownLabel = (hit) => {
    const label = hit.closest ? hit.closest('label') : null;
    return !!label && label.control === el;
  };
  // A hit that a press on the element would be. Two hits on something
  // around it still count: the list box of an option (the browser hits
  // the select, never its options), and the host of a shadow tree that
  // holds it (text slotted into a component's button is hit as the host,
  // whose light tree holds the text, and a closed root cannot be looked
  // into from here).
  const reaches = (hit) => {
    if (within(hit, el) || ownLabel(hit)) return true;
    if (!within(el, hit)) return false;
    const tag = el.localName;
    if ((tag === 'option' || tag === 'optgroup') && hit.localName === 'select') return true;
    for (let root = el.getRootNode(); root && root.host; root = root.host.getRootNode())
      if (root.host === hit) return true;
    return false;
  };
  const hitAt = (x, y) => {
    let hit = document.elementFromPoint(x, y);
    while (hit && hit.shadowRoot) {
      const inner = hit.shadowRoot.elementFromPoint(x, y);
      if (!inner || inner === hit) break;
      hit = inner;
    }
    return hit;
  };
  const describe = (n) => {
    const text = Array.from((n.textContent || '').replace(/\s+/g, ' ').trim()).slice(0, 40).join('');
    return n.tagName.toLowerCase() + (text ? ' "' + text + '"' : '');
  };

  // A container that is fully transparent hides what it holds, whatever
  // the element's own opacity.
  if (unseen === '') {
    for (let n = up(el); n; n = up(n)) {
      if (n.nodeType !== 1) continue;
      if (getComputedStyle(n).opacity === '0') {
        unseen = 'inside a fully transparent ' + n.tagName.toLowerCase() + ' (opacity:0)';
        break;
      }
    }
  }

  let covered = '';
  let x = rect.left + rect.width / 2;
  let y = rect.top + rect.height / 2;
  if (unseen === '') {
    let hit = hitAt(x, y);
    if (hit && !reaches(hit)) {
      // The centre of an element broken over lines may fall between them.
      const pieces = el.getClientRects();
      for (let i = 0; i < pieces.length && i < 20; i++) {
        const r = pieces[i];
        if (r.width <= 0 || r.height <= 0) continue;
        const px = r.left + r.width / 2;
        const py = r.top + r.height / 2;
        const other = hitAt(px, py);
        if (other && reaches(other)) {
          hit = other;
          x = px;
          y = py;
          break;
        }
      }
    }
    if (!hit && Number(style.opacity) === 0) unseen = 'fully transparent (opacity:0)';
    else if (hit && !reaches(hit)) covered = describe(hit);
  }
  return {disabled: disabled, unseen: unseen, covered: covered, x: x, y: y};
}
