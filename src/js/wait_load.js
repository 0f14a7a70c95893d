function() {
  if (document.readyState === 'complete') return true;
  return new Promise(resolve => window.addEventListener('load', () => resolve(true), {once: true}));
}
