function firstMatch(selector) { return document.querySelector(selector); }
