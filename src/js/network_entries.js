// The page's requests: how many it made, and the last 50 of them, oldest
// first, each with what the network table shows. The capture script keeps
// them as they come; a page it has not reached yet is read from its
// resource timing entries. The document itself is a navigation entry and so
// not among them.
function networkEntries() {
  const kept = window.__vornNetwork;
  if (kept && typeof kept.total === 'number' && Array.isArray(kept.entries)) {
    if (typeof kept.flush === 'function') kept.flush();
    return { total: kept.total, entries: kept.entries.slice() };
  }
  const all = performance.getEntriesByType('resource');
  return {
    total: all.length,
    entries: all.slice(-50).map((e) => ({
      name: e.name,
      type: e.initiatorType,
      status: typeof e.responseStatus === 'number' ? e.responseStatus : -1,
      duration: Math.round(e.duration),
      size: e.transferSize || 0,
    })),
  };
}
