(name) => {
  for (const el of document.querySelectorAll('input, textarea'))
    if (el.getAttribute('name') === name) return el;
  return null;
}
