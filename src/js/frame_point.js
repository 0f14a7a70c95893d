// Where a point of the frame that this element (an iframe or frame) holds
// lies in this document's viewport: x and y are the point in the frame's
// own viewport. A frame drawn scaled or moved (a CSS transform on it or
// around it) maps its points by its drawn box: its layout size against
// the size it is drawn at. The frame is scrolled into view first, and this
// document's viewport brought to the point when the frame is larger than
// it. Reports
// {x, y, unseen, covered}: the point here, why it cannot be seen (empty when
// it can), and what a press there would hit instead of the frame (empty
// when it would hit the frame).
function framePoint(x, y) {
  const el = this;
  const place = () => {
    const r = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    const sx = el.offsetWidth > 0 ? r.width / el.offsetWidth : 1;
    const sy = el.offsetHeight > 0 ? r.height / el.offsetHeight : 1;
    return [r.left + (el.clientLeft + parseFloat(style.paddingLeft || '0') + x) * sx,
            r.top + (el.clientTop + parseFloat(style.paddingTop || '0') + y) * sy];
  };
  const outside = (px, py) => px < 0 || py < 0 || px >= window.innerWidth || py >= window.innerHeight;
  let [px, py] = place();
  if (outside(px, py)) {
    el.scrollIntoView({block: 'nearest', inline: 'nearest'});
    [px, py] = place();
  }
  if (outside(px, py)) {
    window.scrollBy(px - window.innerWidth / 2, py - window.innerHeight / 2);
    [px, py] = place();
  }
  const style = getComputedStyle(el);
  let unseen = '';
  if (style.display === 'none') unseen = 'inside a frame that is not rendered (display:none)';
  else if (style.visibility === 'hidden') unseen = 'inside an invisible frame (visibility:hidden)';
  else if (style.pointerEvents === 'none') unseen = 'inside a click-through frame (pointer-events:none)';
  else if (outside(px, py)) unseen = 'outside the viewport even after scrolling to it';
  // The frame, or a container of it, fully transparent shows nothing of it.
  for (let n = el; !unseen && n; n = n.assignedSlot || n.parentNode || n.host || null) {
    if (n.nodeType === 1 && getComputedStyle(n).opacity === '0')
      unseen = n === el ? 'inside a fully transparent frame (opacity:0)'
                        : 'inside a fully transparent ' + n.tagName.toLowerCase() + ' (opacity:0)';
  }
  let covered = '';
  if (!unseen) {
    let hit = document.elementFromPoint(px, py);
    while (hit && hit.shadowRoot) {
      const inner = hit.shadowRoot.elementFromPoint(px, py);
      if (!inner || inner === hit) break;
      hit = inner;
    }
    if (!hit) unseen = 'outside the viewport even after scrolling to it';
    else if (hit !== el) {
      const text = Array.from((hit.textContent || '').replace(/\s+/g, ' ').trim()).slice(0, 40).join('');
      covered = hit.tagName.toLowerCase() + (text ? ' "' + text + '"' : '');
    }
  }
  return {x: px, y: py, unseen: unseen, covered: covered};
}
