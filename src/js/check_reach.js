// Whether a person could reach the element (this): scrolls it to the middle
// of the viewport, then reports {disabled, unseen, covered, x, y}. unseen names why
// it cannot be seen; covered describes the element that a press at its
// centre would hit instead. Shadow roots are looked into: the document's hit
// is only the outermost host, and a hit anywhere inside the element's own
// composed tree is the element itself, as is a hit on a label of its own
// (the label passes its press to its control). A transparent element
// (opacity:0) counts as reached when it is on top at that point: custom
// checkboxes and switches lay a transparent input over (or under the label
// of) what they draw, and a person presses exactly there. x and y are the
// centre, where a press lands, in the viewport of the element's document.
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

  let covered = '';
  if (unseen === '') {
    const x = rect.left + rect.width / 2;
    const y = rect.top + rect.height / 2;
    let hit = document.elementFromPoint(x, y);
    while (hit && hit.shadowRoot) {
      const inner = hit.shadowRoot.elementFromPoint(x, y);
      if (!inner || inner === hit) break;
      hit = inner;
    }
    if (!hit && Number(style.opacity) === 0) {
      unseen = 'fully transparent (opacity:0)';
    } else if (hit && !within(hit, el) && !within(el, hit) && !ownLabel(hit)) {
      const text = Array.from((hit.textContent || '').replace(/\s+/g, ' ').trim()).slice(0, 40).join('');
      covered = hit.tagName.toLowerCase() + (text ? ' "' + text + '"' : '');
    }
  }
  return {disabled: disabled, unseen: unseen, covered: covered, x: rect.left + rect.width / 2,
          y: rect.top + rect.height / 2};
}
