// The page's requests and the icons its markup names: [how many requests
// it made and the last 50 of them, oldest first, each with what the network
// table shows, as JSON text; the addresses of its icon links]. The capture
// script keeps the requests as they come; a document it has not reached is
// read from its resource timing entries. The document itself is a
// navigation entry and so not among them. The icons tell the browser's own
// request for the site's icon from one the page asked for.
function networkEntries() {
  const icons = [];
  try {
    const links = document.querySelectorAll('link[rel~="icon" i]');
    for (let i = 0; i < links.length; i++) icons[icons.length] = links[i].href;
  } catch (e) {}
  const read = window.__vornRecords;
  if (typeof read === 'function') return [read('network'), icons];
  const all = performance.getEntriesByType('resource');
  return [
    JSON.stringify({
      total: all.length,
      entries: all.slice(-50).map((e) => ({
        name: e.name,
        type: e.initiatorType,
        // Browsers without response statuses in resource timing leave it undefined.
        status: typeof e.responseStatus === 'number' ? e.responseStatus : -1,
        duration: Math.round(e.duration),
        size: e.transferSize || 0,
      })),
    }),
    icons,
  ];
}
