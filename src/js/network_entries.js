// The page's requests: how many it made, and the last 50 of them, oldest
// first, each with what the network table shows, as JSON text. The capture
// script keeps them as they come; a document it has not reached is read from
// its resource timing entries. The document itself is a navigation entry
// and so not among them.
function networkEntries() {
  const read = window.__vornRecords;
  if (typeof read === 'function') return read('network');
  const all = performance.getEntriesByType('resource');
  return JSON.stringify({
    total: all.length,
    entries: all.slice(-50).map((e) => ({
      name: e.name,
      type: e.initiatorType,
      // Browsers without response statuses in resource timing leave it undefined.
      status: typeof e.responseStatus === 'number' ? e.responseStatus : -1,
      duration: Math.round(e.duration),
      size: e.transferSize || 0,
    })),
  });
}
