function reload() { location.reload(); }
