// The console log as "level: text" lines, oldest first.
function consoleLines() {
  const log = window.__vornConsole;
  return Array.isArray(log) ? log.map((e) => e.level + ': ' + e.text) : [];
}
