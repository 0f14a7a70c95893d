// What every lookup of ours sees of the page, alike: selectors that reach
// into open shadow roots, the text a person reads (across elements and
// shadow roots), whether a person could use an element, and the parts of
// the page a lookup is scoped to. Scripts that need it get it as their
// first argument (see withKit).
function lookupKit() {
  // The parent in the composed tree: a slotted node's slot, a shadow
  // root's host.
  const up = node => {
    if (node.assignedSlot) return node.assignedSlot;
    const p = node.parentNode;
    if (p && p.nodeType === 11) return p.host || null;
    return p;
  };
  const contains = (outer, node) => {
    for (let n = node; n; n = up(n)) if (n === outer) return true;
    return false;
  };

  // A selector list as chains of parts joined by descendant combinators:
  // "app-list li > .title, b" is [["app-list", "li > .title"], ["b"]].
  const chainsOf = selector => {
    const chains = [];
    let parts = [];
    let part = '';
    let depth = 0;
    let quote = '';
    const endPart = () => {
      if (part.trim()) parts.push(part.trim());
      part = '';
    };
    for (let i = 0; i < selector.length; i++) {
      const c = selector[i];
      if (quote) {
        part += c;
        if (c === '\\') part += selector[++i] || '';
        else if (c === quote) quote = '';
        continue;
      }
      if (c === '\\') {
        part += c + (selector[++i] || '');
      } else if (c === '"' || c === "'") {
        quote = c;
        part += c;
      } else if (c === '(' || c === '[') {
        depth++;
        part += c;
      } else if (c === ')' || c === ']') {
        depth--;
        part += c;
      } else if (depth === 0 && c === ',') {
        endPart();
        chains.push(parts);
        parts = [];
      } else if (depth === 0 && /\s/.test(c)) {
        // White space between two compounds is a descendant combinator;
        // next to >, + or ~ it belongs to that combinator.
        let j = i;
        while (j + 1 < selector.length && /\s/.test(selector[j + 1])) j++;
        const before = part.trim().slice(-1);
        const after = selector[j + 1] || '';
        if (!part.trim() || '>+~'.includes(before) || '>+~'.includes(after)) part += ' ';
        else endPart();
        i = j;
      } else {
        part += c;
      }
    }
    endPart();
    chains.push(parts);
    return chains;
  };
  const matchesChain = (el, chain, i) => {
    if (!el.matches(chain[i])) return false;
    if (i === 0) return true;
    for (let a = up(el); a; a = up(a)) if (a.nodeType === 1 && matchesChain(a, chain, i - 1)) return true;
    return false;
  };

  // Whether root holds an open shadow root. The whole document's answer is
  // kept for the call (the page does not change during it): asking it walks
  // every element, tens of milliseconds on a page of thousands.
  let documentHasShadow;
  const hasShadow = root => {
    if (root === document && documentHasShadow !== undefined) return documentHasShadow;
    let found = root.nodeType === 1 && !!root.shadowRoot;
    if (!found) for (const el of root.querySelectorAll('*')) if (el.shadowRoot) { found = true; break; }
    if (root === document) documentHasShadow = found;
    return found;
  };
  // The elements of root's composed tree in order: a host, then its shadow
  // tree, then its own children.
  const allElements = root => {
    const out = [];
    const walk = node => {
      for (let n = node.firstElementChild; n; n = n.nextElementSibling) {
        out.push(n);
        if (n.shadowRoot) walk(n.shadowRoot);
        walk(n);
      }
    };
    if (root.nodeType === 1 && root.shadowRoot) walk(root.shadowRoot);
    walk(root);
    return out;
  };
  // What selector matches under root, in the document and in every open
  // shadow root: a descendant combinator reaches into the shadow trees of
  // the elements it passes (child and sibling combinators stay in one
  // tree). A selector the page cannot parse throws.
  const queryAll = (selector, root = document) => {
    const plain = Array.from(root.querySelectorAll(selector));
    if (!hasShadow(root)) return plain;
    const chains = chainsOf(selector);
    return allElements(root).filter(el => chains.some(chain => chain.length && matchesChain(el, chain, chain.length - 1)));
  };

  // Whether a person could use el: it is rendered and visible, has a size,
  // and is not disabled.
  const usable = el => {
    if (el.checkVisibility && !el.checkVisibility({visibilityProperty: true})) return false;
    const r = el.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return false;
    return !el.matches(':disabled') && el.getAttribute('aria-disabled') !== 'true';
  };
  // The first usable element of a list, else its first.
  const preferUsable = list => list.find(usable) || list[0] || null;

  // Text as lookups compare it: zero-width characters gone, white space
  // collapsed and trimmed, lower case unless keepCase.
  const normal = (s, keepCase) => {
    const t = String(s).replace(/[\u200b\u200c\u200d\ufeff]/g, '').replace(/\s+/g, ' ').trim();
    return keepCase ? t : t.toLowerCase();
  };

  // A text asked for, as the shown text is compared with it: zero-width
  // characters gone, lower case; its own white space stays, so that a line
  // break asked for is not found in one line.
  const asked = s => String(s).replace(/[\u200b\u200c\u200d\ufeff]/g, '').toLowerCase();

  // The text of root's composed tree as a person reads it, normalised,
  // with the stretch of it that each element shows.
  const shown = (root, keepCase) => {
    let all = '';
    const elems = [];
    const starts = [];
    const ends = [];
    const add = s => {
      s = s.replace(/[\u200b\u200c\u200d\ufeff]/g, '').replace(/\s+/g, ' ');
      if (!keepCase) s = s.toLowerCase();
      if (s.startsWith(' ') && (all === '' || all.endsWith(' '))) s = s.slice(1);
      all += s;
    };
    const skipped = new Set(['script', 'style', 'template', 'noscript', 'head', 'title']);
    const visitChildren = (node, visible) => {
      const kids = node.nodeType === 1 && node.shadowRoot ? node.shadowRoot.childNodes
          : node.localName === 'slot' && node.assignedNodes().length ? node.assignedNodes() : node.childNodes;
      for (const child of kids) visit(child, visible);
    };
    const visit = (node, visible) => {
      if (node.nodeType === 3) {
        if (visible) add(node.data);
        return;
      }
      if (node.nodeType !== 1 || skipped.has(node.localName)) return;
      const style = getComputedStyle(node);
      if (style.display === 'none') return;
      const seen = style.visibility !== 'hidden' && style.visibility !== 'collapse';
      const block = node.localName === 'br' || !(style.display.startsWith('inline') || style.display === 'contents');
      const k = elems.length;
      elems.push(node);
      if (block) add(' ');
      starts.push(all.length);
      ends.push(0);
      visitChildren(node, seen);
      ends[k] = all.length;
      if (block) add(' ');
    };
    if (root.nodeType === 1) visit(root, true);
    else visitChildren(root, true);
    return {all, elems, starts, ends};
  };
  // Whether root shows text.
  const shows = (root, text) => {
    const wanted = asked(text);
    if (!wanted) return false;
    // The browser's own rendered text answers at once where no shadow
    // root keeps text from it.
    const body = root === document ? document.body : root;
    if (!body) return false;
    if (body.innerText !== undefined && normal(body.innerText).includes(wanted)) return true;
    return hasShadow(root) || root.nodeType === 11 ? shown(root).all.includes(wanted) : false;
  };
  // The innermost elements under root whose shown text holds text in any
  // letter case (exact: is text, whole, letter case and all), in order.
  const holders = (root, text, exact) => {
    const wanted = exact ? normal(text, true) : asked(text);
    const found = [];
    if (!wanted) return found;
    const {all, elems, starts, ends} = shown(root, exact);
    if (exact) {
      for (let k = 0; k < elems.length; k++)
        if (all.slice(starts[k], ends[k]).trim() === wanted) found.push(elems[k]);
      // Innermost only: a wrapper around the same text is not a holder.
      return found.filter(el => !found.some(other => other !== el && contains(el, other)));
    }
    for (let at = all.indexOf(wanted); at >= 0; at = all.indexOf(wanted, at + 1)) {
      let best = -1;
      for (let k = 0; k < elems.length; k++)
        if (starts[k] <= at && ends[k] >= at + wanted.length && (best < 0 || starts[k] >= starts[best])) best = k;
      if (best >= 0 && !found.includes(elems[best])) found.push(elems[best]);
    }
    return found;
  };

  // The parts of the page a lookup is scoped to: the elements that inCss
  // matches, or around each place that shows inText, its nearest container
  // (a list item, a table row, an article, a section, a dialog, a form, a
  // fieldset, a details, an element of such a role, or a component: a
  // custom element), else the body. null: the lookup is not scoped.
  const containerRoles = new Set(['row', 'listitem', 'article', 'dialog', 'alertdialog', 'group', 'region', 'form',
    'treeitem', 'tabpanel']);
  const containerTags = new Set(['li', 'tr', 'article', 'section', 'dialog', 'form', 'fieldset', 'details']);
  const isContainer = el => containerTags.has(el.localName) || el.localName.includes('-') ||
      containerRoles.has((el.getAttribute('role') || '').trim().split(/\s+/)[0]);
  const scopes = (inText, inCss) => {
    if (inCss) return queryAll(inCss);
    if (!inText) return null;
    const out = [];
    for (const h of holders(document, inText, false)) {
      let c = h;
      while (c && c.nodeType === 1 && c !== document.body && !isContainer(c)) c = up(c);
      if (!c || c.nodeType !== 1) c = document.body;
      if (!out.includes(c)) out.push(c);
    }
    return out;
  };
  const inScope = (el, scoped) => !scoped || scoped.some(s => contains(s, el));

  return {up, contains, queryAll, usable, preferUsable, normal, asked, shown, shows, holders, scopes, inScope};
}
