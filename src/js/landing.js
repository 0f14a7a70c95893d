// The landing record of the document in a tab: where it ended up (after
// every redirect) and the HTTP status of the response that delivered it,
// 0 when the page has no navigation entry or the browser does not tell.
() => {
  const entry = performance.getEntriesByType('navigation')[0];
  const status = entry && entry.responseStatus !== undefined ? entry.responseStatus : 0;
  return {url: location.href, status: status};
}
