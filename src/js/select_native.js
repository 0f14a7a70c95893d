// Chooses the option of the select element (this) whose text equals value in
// any letter case, else the first whose text contains it; sets it the way a
// person's choice arrives (input, then change). Returns {found, chosen} or
// {found: false, options} with the first 10 option texts.
function selectNativeOption(value) {
  const wanted = value.toLowerCase();
  const options = Array.from(this.options);
  const textOf = (o) => (o.label || o.textContent || '').trim();
  let chosen = options.find((o) => textOf(o).toLowerCase() === wanted);
  if (!chosen) chosen = options.find((o) => textOf(o).toLowerCase().includes(wanted));
  if (!chosen) return {found: false, options: options.slice(0, 10).map(textOf)};
  this.value = chosen.value;
  this.dispatchEvent(new Event('input', {bubbles: true}));
  this.dispatchEvent(new Event('change', {bubbles: true}));
  return {found: true, chosen: textOf(chosen)};
}
