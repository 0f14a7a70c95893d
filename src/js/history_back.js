function historyBack() { window.history.back(); }
