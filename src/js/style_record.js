// How the element (this) is drawn: its tag and classes, its box, the start of
// its text, a few computed style values, and whether it is hidden, has no
// size, lies outside the viewport or has its content cut off.
function styleRecord() {
  const el = this;
  const cs = getComputedStyle(el);
  const rect = el.getBoundingClientRect();
  const round = (n) => String(Math.round(n));
  const box = `${round(rect.width)}x${round(rect.height)} at ${round(rect.x)},${round(rect.y)}`;
  // Content that spills out of a box whose overflow is visible stays
  // readable; only a box that hides or scrolls its overflow cuts it off.
  // One pixel of slack: sub-pixel layout often rounds the scroll size up.
  const cutX = cs.overflowX !== 'visible' && el.scrollWidth > el.clientWidth + 1;
  const cutY = cs.overflowY !== 'visible' && el.scrollHeight > el.clientHeight + 1;
  // Counted in characters, so that a cut never splits a surrogate pair.
  const text = Array.from(typeof el.innerText === 'string' ? el.innerText : '')
    .slice(0, 120)
    .join('');
  return {
    tag: el.tagName.toLowerCase(),
    classes: el.getAttribute('class') || '',
    box: box,
    display: cs.display,
    visibility: cs.visibility,
    opacity: String(cs.opacity),
    color: cs.color,
    background: cs.backgroundColor,
    font: `${cs.fontSize} ${cs.fontWeight} ${cs.fontFamily.split(',')[0]}`,
    align: cs.textAlign,
    overflow: cs.overflow,
    zIndex: cs.zIndex,
    position: cs.position,
    hidden: cs.display === 'none' || cs.visibility === 'hidden' || cs.opacity === '0',
    empty: rect.width === 0 || rect.height === 0,
    offScreen:
      rect.bottom < 0 || rect.right < 0 || rect.top > window.innerHeight || rect.left > window.innerWidth,
    clipped: cutX || cutY,
    text: text,
  };
}
