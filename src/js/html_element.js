function htmlElement() { return document.querySelector('html'); }
