function historyForward() { window.history.forward(); }
