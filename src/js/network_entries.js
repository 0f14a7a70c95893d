// The page's resource timing entries: how many it holds, and the last 50 of
// them, oldest first, each with what the network table shows. The document
// itself is a navigation entry and so not among them.
function networkEntries() {
  const all = performance.getEntriesByType('resource');
  return {
    total: all.length,
    entries: all.slice(-50).map((e) => ({
      name: e.name,
      type: e.initiatorType,
      // Browsers without response statuses in resource timing leave it undefined.
      status: typeof e.responseStatus === 'number' ? e.responseStatus : -1,
      duration: Math.round(e.duration),
      size: e.transferSize || 0,
    })),
  };
}
