function tagName() { return this.tagName; }
