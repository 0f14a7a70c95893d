// What the browser's accessibility tree would answer about a text, found on
// a large page without that tree (building and sending it costs seconds
// there). First a scan that is generous by construction: every element
// whose accessible name could contain the text (its own text in the flat
// tree, the attributes that names are made of, the labels and aria-
// labelledby targets that point at it, generated content); then the names
// and roles of those candidates only, computed as the browser computes
// them, and the same ranking as the lookup over the whole tree.
//
// mode "press": the element a text lookup chooses (exact name before
// containing, by role, then the first a person could press among equals),
// or null; "pressExact" the same among exact names only. "field": the first text field whose name contains the label
// (trailing spaces and asterisks of the name ignored), or null. "names" and
// "values": whether some name (or, for "values", a field's value) contains
// the text. Any mode answers "tree" when the page is small (fewer than
// minElements elements: the whole tree is cheap there) or when the scan
// cannot decide (aria-owns moves nodes around; style sheets it cannot read
// may generate text, and nothing else matched). roles are the ranked roles
// in their order and fields the roles of text fields, as the lookup over
// the tree has them.
function nameLookup(text, mode, minElements, roles, fields, couldPress) {
  if (document.getElementsByTagName('*').length < minElements) return 'tree';

  const zeroWidth = /[\u200b\u200c\u200d\ufeff]/g;
  // What the lookup over the tree compares: zero-width characters gone,
  // lower case.
  const lower = s => String(s).replace(zeroWidth, '').toLowerCase();
  // White space as the page's text collapses it: a no-break space stays.
  const collapse = s => String(s).replace(/[ \t\n\r\f]+/g, ' ').replace(/^ | $/g, '');
  const wanted = lower(text);
  if (!String(text).replace(/[\s\u200b\u200c\u200d\ufeff]+/g, '')) return 'tree';

  // Flat-tree children: a shadow root's (slots give what is assigned to
  // them), else the element's own.
  const childrenOf = node => {
    if (node.shadowRoot) return node.shadowRoot.childNodes;
    if (node.localName === 'slot') {
      const assigned = node.assignedNodes();
      return assigned.length ? assigned : node.childNodes;
    }
    return node.childNodes;
  };
  const parentOf = node => {
    if (node.assignedSlot) return node.assignedSlot;
    const p = node.parentNode;
    if (p && p.nodeType === 11) return p.host || null;
    return p;
  };
  const rootOf = el => el.getRootNode();
  const byId = (el, id) => {
    const root = rootOf(el);
    return root.getElementById ? root.getElementById(id) : document.getElementById(id);
  };

  // Style sheets that may generate text: the selectors of their ::before
  // and ::after rules whose content could show a character (a letter, or a
  // sign such as "❯" that names an icon-like control).
  let unreadableStyles = false;
  const generating = [];
  const readSheets = sheets => {
    for (const sheet of sheets) {
      let rules;
      try {
        rules = sheet.cssRules;
      } catch (e) {
        unreadableStyles = true;
        continue;
      }
      const walk = list => {
        for (const rule of list) {
          if (rule.cssRules && rule.cssRules.length && !rule.style) walk(rule.cssRules);
          if (!rule.style || !rule.selectorText) continue;
          const content = rule.style.getPropertyValue('content');
          if (!content || content === 'none' || content === 'normal') continue;
          if (!/attr\(|counter|[^\s"'\\]/u.test(content)) continue;
          for (const part of rule.selectorText.split(','))
            if (/::?(before|after)/i.test(part)) {
              const base = part.replace(/::?(before|after)/gi, '').trim() || '*';
              generating.push(base);
            }
        }
      };
      walk(rules);
    }
  };
  readSheets(document.styleSheets);
  if (document.adoptedStyleSheets) readSheets(document.adoptedStyleSheets);
  const generated = (el, which) => {
    if (!generating.length) return '';
    let matches = false;
    for (const selector of generating) {
      try {
        if (el.matches(selector)) {
          matches = true;
          break;
        }
      } catch (e) {}
    }
    if (!matches) return '';
    const content = getComputedStyle(el, which).content;
    if (!content || content === 'none' || content === 'normal') return '';
    // Strings and attr() values, in order; counters give nothing.
    let s = '';
    for (const m of content.matchAll(/"((?:[^"\\]|\\.)*)"|attr\(\s*([^\s)]+)\s*\)/g))
      s += m[1] !== undefined ? m[1].replace(/\\(.)/g, '$1') : el.getAttribute(m[2]) || '';
    return s;
  };

  // Pieces of a name that are not text nodes of the element itself.
  const nameAttributes = new Set(['aria-label', 'title', 'alt', 'placeholder', 'aria-placeholder', 'label',
    'aria-valuetext']);
  const attributeText = el => {
    let s = '';
    for (const name of el.getAttributeNames()) if (nameAttributes.has(name)) s += el.getAttribute(name) + ' ';
    const tag = el.localName;
    if (tag === 'input' || tag === 'textarea') {
      s += el.value;
      if (tag === 'input' && /^(submit|reset|image)$/.test(el.type)) s += ' Submit Reset';
    }
    if (tag === 'select') for (const o of el.selectedOptions) s += o.textContent + ' ';
    return s;
  };

  // The text as a pattern: its characters in order, in any letter case,
  // with any white space or zero-width characters between them.
  const chars = Array.from(String(text).replace(/[\s\u200b\u200c\u200d\ufeff]+/g, ''));
  const gap = '[\\s\\u200b\\u200c\\u200d\\ufeff]*';
  const pattern = new RegExp(chars.map(c => c.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')).join(gap), 'giu');

  // Names and roles, as the browser makes them.
  const explicitRole = el => {
    const r = el.getAttribute('role');
    return r ? r.trim().split(/\s+/)[0].toLowerCase() : '';
  };
  const inputRole = el => {
    const type = (el.getAttribute('type') || 'text').toLowerCase();
    switch (type) {
      case 'button': case 'submit': case 'reset': case 'image': return 'button';
      case 'checkbox': return 'checkbox';
      case 'radio': return 'radio';
      case 'range': return 'slider';
      case 'number': return 'spinbutton';
      case 'hidden': return '';
      case 'date': return 'Date';
      case 'time': return 'InputTime';
      case 'datetime-local': case 'month': case 'week': return 'DateTime';
      case 'color': return 'ColorWell';
      case 'search': return el.hasAttribute('list') ? 'combobox' : 'searchbox';
      case 'email': case 'tel': case 'text': case 'url': case 'password':
        return el.hasAttribute('list') ? 'combobox' : 'textbox';
      default: return el.hasAttribute('list') ? 'combobox' : type === 'file' ? 'button' : 'textbox';
    }
  };
  const roleOf = el => {
    const explicit = explicitRole(el);
    if (explicit && explicit !== 'none' && explicit !== 'presentation') return explicit;
    switch (el.localName) {
      case 'a': case 'area': return el.hasAttribute('href') ? 'link' : 'generic';
      case 'button': return 'button';
      case 'input': return inputRole(el);
      case 'select': return el.multiple || el.size > 1 ? 'listbox' : 'combobox';
      case 'textarea': return 'textbox';
      case 'option': return 'option';
      case 'summary': return 'DisclosureTriangle';
      case 'h1': case 'h2': case 'h3': case 'h4': case 'h5': case 'h6': return 'heading';
      case 'td': return 'cell';
      case 'th': return el.closest('thead') || el.getAttribute('scope') === 'col' ? 'columnheader' : 'rowheader';
      case 'tr': return 'row';
      case 'img': return el.getAttribute('alt') === '' ? 'none' : 'image';
      case 'label': return 'LabelText';
      case 'li': return 'listitem';
      case 'dt': return 'term';
      case 'legend': return 'legend';
      default:
        return el.isContentEditable && el.parentElement && !el.parentElement.isContentEditable ? 'textbox' : 'generic';
    }
  };
  const fromContents = new Set(['button', 'cell', 'checkbox', 'columnheader', 'gridcell', 'heading', 'link',
    'menuitem', 'menuitemcheckbox', 'menuitemradio', 'option', 'radio', 'rowheader', 'switch', 'tab',
    'tooltip', 'treeitem', 'DisclosureTriangle', 'legend', 'term']);
  const controlRoles = new Set(['textbox', 'searchbox', 'combobox', 'listbox', 'slider', 'spinbutton']);

  const hiddenCache = new Map();
  // Not in the tree for a person: not rendered, or hidden from it.
  const hidden = el => {
    if (hiddenCache.has(el)) return hiddenCache.get(el);
    let h = false;
    for (let e = el; e; e = parentOf(e)) {
      if (e.nodeType === 1 && (e.getAttribute('aria-hidden') === 'true' || e.hidden === true && e.localName !== 'input')) {
        h = true;
        break;
      }
    }
    if (!h && el.checkVisibility && !el.checkVisibility({visibilityProperty: true})) {
      // Options of a closed list and boxless elements (slots, display:
      // contents) are as visible as what holds them.
      const holder = el.localName === 'option' || el.localName === 'optgroup' ? el.closest('select, datalist') : null;
      if (holder) h = holder.localName === 'datalist' || hidden(holder);
      else if (getComputedStyle(el).display === 'contents') h = parentOf(el) ? hidden(parentOf(el)) : true;
      else h = true;
    }
    hiddenCache.set(el, h);
    return h;
  };
  const isBlock = el => {
    const d = getComputedStyle(el).display;
    return !d.startsWith('inline') && d !== 'contents' && d !== 'none';
  };

  const embeddedValue = (el, role) => {
    if (role === 'textbox' || role === 'searchbox') return el.value !== undefined ? el.value : el.textContent;
    if (role === 'combobox' || role === 'listbox') {
      if (el.localName === 'select') return Array.from(el.selectedOptions, o => o.textContent).join(' ');
      return el.value !== undefined ? el.value : '';
    }
    if (role === 'slider' || role === 'spinbutton')
      return el.getAttribute('aria-valuetext') || el.getAttribute('aria-valuenow') || (el.value !== undefined ? el.value : '');
    return '';
  };

  // The text alternative of node; the steps of the accessible-name rules.
  const textOf = (node, root, inLabelledBy, visited) => {
    if (node.nodeType === 3) return node.data;
    if (node.nodeType !== 1 || visited.has(node)) return '';
    visited.add(node);
    const el = node;
    if (!root && !inLabelledBy && hidden(el)) return '';
    if (!inLabelledBy && el.hasAttribute('aria-labelledby')) {
      const parts = [];
      for (const id of el.getAttribute('aria-labelledby').split(/\s+/).filter(Boolean)) {
        const target = byId(el, id);
        if (target) parts.push(collapse(textOf(target, false, true, visited)));
      }
      const s = parts.filter(Boolean).join(' ');
      if (s.trim()) return s;
    }
    const role = roleOf(el);
    if (!root && controlRoles.has(role)) return embeddedValue(el, role);
    const label = el.getAttribute('aria-label');
    if (label && label.trim()) return label;
    const tag = el.localName;
    if (tag === 'input' || tag === 'textarea' || tag === 'select') {
      if (tag === 'input' && /^(button|submit|reset)$/.test(el.type)) {
        if (el.hasAttribute('value')) return el.value;
        if (el.type === 'submit') return 'Submit';
        if (el.type === 'reset') return 'Reset';
      }
      if (tag === 'input' && el.type === 'image') return el.getAttribute('alt') || el.getAttribute('value') || 'Submit';
      if (el.labels && el.labels.length) {
        const s = Array.from(el.labels, l => collapse(textOf(l, false, inLabelledBy, visited))).filter(Boolean).join(' ');
        if (s) return s;
      }
    }
    if (tag === 'img' || tag === 'area') {
      if (el.hasAttribute('alt')) return el.getAttribute('alt');
    }
    if (tag === 'fieldset') {
      const legend = el.querySelector(':scope > legend');
      if (legend) return textOf(legend, false, inLabelledBy, visited);
    }
    if (tag === 'table') {
      const caption = el.querySelector(':scope > caption');
      if (caption) return textOf(caption, false, inLabelledBy, visited);
    }
    if (tag === 'figure') {
      const caption = el.querySelector(':scope > figcaption');
      if (caption) return textOf(caption, false, inLabelledBy, visited);
    }
    if (!root || fromContents.has(role) || inLabelledBy) {
      let s = generated(el, '::before');
      for (const child of childrenOf(el)) {
        const piece = textOf(child, false, inLabelledBy, visited);
        if (child.nodeType === 1 && (child.localName === 'br' || isBlock(child))) s += ' ' + piece + ' ';
        else s += piece;
      }
      s += generated(el, '::after');
      if (s.trim()) return s;
    }
    if (el.hasAttribute('title')) return el.getAttribute('title');
    if (tag === 'input' || tag === 'textarea') return el.getAttribute('placeholder') || el.getAttribute('aria-placeholder') || '';
    if (el.hasAttribute('aria-placeholder')) return el.getAttribute('aria-placeholder');
    return '';
  };
  const nameOf = el => collapse(textOf(el, true, false, new Set()));

  // A text field's name comes only from what names it (its labels, what
  // its aria-labelledby points at, aria-label, title, placeholder), never
  // from its content: on a page without shadow roots, those are read
  // instead of the whole page. Fields whose namers could hold the text are
  // the candidates, in document order.
  const fieldLookup = () => {
    if (document.querySelector('[aria-owns]')) return 'tree';
    for (const el of document.getElementsByTagName('*')) if (el.shadowRoot) return undefined;
    // All the text of el's subtree and the attributes names are made of,
    // in order: what stands for an element goes on both sides of its
    // content, as in the scan of the whole page.
    const material = el => {
      const own = el.hasAttributes() ? attributeText(el) : '';
      let s = own + ' ';
      if (generating.length) s += generated(el, '::before');
      if (!el.firstElementChild) s += el.textContent;
      else
        for (let node = el.firstChild; node; node = node.nextSibling)
          if (node.nodeType === 3) s += node.data;
          else if (node.nodeType === 1) s += material(node);
      if (generating.length) s += generated(el, '::after');
      return s + ' ' + own;
    };
    const holds = s => {
      pattern.lastIndex = 0;
      return pattern.test(s);
    };
    const candidates = new Set();
    const labelled = new Map();
    for (const label of document.getElementsByTagName('label')) {
      const control = label.control;
      if (control) labelled.set(control, (labelled.get(control) || '') + ' ' + material(label));
    }
    for (const [control, s] of labelled) if (holds(s)) candidates.add(control);
    for (const el of document.querySelectorAll('[aria-labelledby]')) {
      let s = '';
      for (const id of el.getAttribute('aria-labelledby').split(/\s+/).filter(Boolean)) {
        const target = document.getElementById(id);
        if (target) s += material(target) + ' ';
      }
      if (holds(s)) candidates.add(el);
    }
    for (const el of document.querySelectorAll('[aria-label], [title], [placeholder], [aria-placeholder]'))
      if (holds(attributeText(el))) candidates.add(el);
    // Document order: a selector's matches come in it, and this one matches
    // every candidate but a form-associated custom element (sorted then).
    const ordered = [];
    for (const el of document.querySelectorAll('input, textarea, select, button, meter, output, progress, ' +
        '[aria-labelledby], [aria-label], [title], [placeholder], [aria-placeholder]'))
      if (candidates.has(el)) ordered.push(el);
    if (ordered.length < candidates.size) {
      ordered.length = 0;
      ordered.push(...candidates);
      ordered.sort((a, b) => a === b ? 0 : a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1);
    }
    for (const el of ordered) {
      if (!fields.includes(roleOf(el)) || hidden(el)) continue;
      const cleaned = lower(nameOf(el)).replace(/[ *]+$/, '');
      if (cleaned && cleaned.includes(wanted)) return el;
    }
    return unreadableStyles ? 'tree' : null;
  };
  if (mode === 'field') {
    const answer = fieldLookup();
    if (answer !== undefined) return answer;
  }

  // The scan: all text of the flat tree in order, each element's and text
  // node's stretch of it known, then where the text occurs in it. Element
  // attributes that matter are found by selector, not asked of every node.
  let all = '';
  const elems = [];   // elements in the order of the tree, with their stretches
  const starts = [];
  const ends = [];
  const texts = [];   // text nodes, with their stretches
  const textStarts = [];
  const textEnds = [];
  const labelledBy = [];
  const hiddenOnes = new Set();
  let owns = false;
  // Each element's and text node's place in the order of the tree.
  let places = 0;
  const elemPlaces = [];
  const textPlaces = [];
  const survey = root => {
    if (root.querySelector('[aria-owns]')) owns = true;
    for (const el of root.querySelectorAll('[aria-labelledby]')) labelledBy.push(el);
    for (const el of root.querySelectorAll('[hidden]:not(input), [aria-hidden="true"]')) hiddenOnes.add(el);
  };
  survey(document);
  const visitText = node => {
    textPlaces.push(places++);
    texts.push(node);
    textStarts.push(all.length);
    all += node.data;
    textEnds.push(all.length);
  };
  const visitElement = node => {
    // Hidden from everyone: no name of its own, and no piece of another's
    // (what aria-labelledby points at is read apart).
    if (hiddenOnes.has(node)) return;
    const index = elems.length;
    elemPlaces.push(places++);
    elems.push(node);
    starts.push(all.length);
    ends.push(0);
    // What replaces the element's content in a name goes on both sides of
    // it, so that text before or after it in its parent stays next to it.
    const own = node.hasAttributes() ? attributeText(node) : '';
    all += own;
    if (generating.length) all += generated(node, '::before');
    all += ' ';
    const shadow = node.shadowRoot;
    if (shadow) {
      survey(shadow);
      visit(shadow);
    } else if (node.localName === 'slot' && node.assignedNodes().length) {
      for (const child of node.assignedNodes()) {
        if (child.nodeType === 3) visitText(child);
        else if (child.nodeType === 1) visitElement(child);
      }
    } else if (node.localName !== 'script' && node.localName !== 'style') {
      visit(node);
    }
    all += ' ';
    if (generating.length) all += generated(node, '::after');
    all += own;
    ends[index] = all.length;
  };
  // The children of parent in the flat tree (a shadow host's are its shadow
  // root's, reached through visitElement).
  const visit = parent => {
    for (let node = parent.firstChild; node; node = node.nextSibling) {
      const type = node.nodeType;
      if (type === 3) visitText(node);
      else if (type === 1) visitElement(node);
    }
  };
  visit(document);
  if (owns) return 'tree';

  // Every occurrence, overlapping ones too, in order of where they start.
  const occurrences = [];
  for (let m = pattern.exec(all); m; m = pattern.exec(all)) {
    occurrences.push([m.index, m.index + m[0].length]);
    if (occurrences.length > 5000) return 'tree';
    pattern.lastIndex = m.index + 1;
  }
  // Whether an occurrence lies wholly inside [start, end).
  const holds = (start, end) => {
    let lo = 0;
    let hi = occurrences.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (occurrences[mid][0] < start) lo = mid + 1;
      else hi = mid;
    }
    for (let k = lo; k < occurrences.length && occurrences[k][0] < end; k++)
      if (occurrences[k][1] <= end) return true;
    return false;
  };

  // Candidates: every element and text node whose stretch holds an
  // occurrence, the controls of such labels, and what names itself by them.
  const candidates = new Set();
  const textHits = [];  // indexes into texts
  if (occurrences.length) {
    for (let k = 0; k < elems.length; k++) if (holds(starts[k], ends[k])) candidates.add(elems[k]);
    for (let k = 0; k < texts.length; k++) if (holds(textStarts[k], textEnds[k])) textHits.push(k);
  }
  for (const el of Array.from(candidates))
    if (el.localName === 'label' && el.control) candidates.add(el.control);
  for (const el of labelledBy) {
    const ids = el.getAttribute('aria-labelledby').split(/\s+/).filter(Boolean);
    let s = '';
    for (const id of ids) {
      const target = byId(el, id);
      if (target) s += target.textContent + ' ' + attributeText(target) + ' ';
    }
    pattern.lastIndex = 0;
    if (pattern.test(s) || ids.some(id => {
          const t = byId(el, id);
          return t && candidates.has(t);
        }))
      candidates.add(el);
  }
  if (!candidates.size && !textHits.length) return unreadableStyles ? 'tree' : mode === 'press' || mode === 'pressExact' || mode === 'field' ? null : false;

  // In the order of the tree.
  const ordered = [];
  for (let k = 0; k < elems.length; k++) if (candidates.has(elems[k])) ordered.push({node: elems[k], at: elemPlaces[k]});
  for (const k of textHits) ordered.push({node: texts[k], at: textPlaces[k]});
  // A control named by a label elsewhere, or an element named by
  // aria-labelledby, may not have been visited inside a stretch: keep it.
  const seen = new Set(ordered.map(o => o.node));
  for (const el of candidates) if (!seen.has(el)) ordered.push({node: el, at: places});
  ordered.sort((a, b) => a.at - b.at);

  const rankOf = role => {
    const i = roles.indexOf(role);
    return i < 0 ? 999 : i + 1;
  };
  const records = [];
  for (const {node} of ordered) {
    if (node.nodeType === 3) {
      if (mode === 'field') continue;
      const p = parentOf(node);
      if (!p || p.nodeType !== 1 || hidden(p) || p.localName === 'script' || p.localName === 'style') continue;
      // Rendered text: white space collapsed, and kept at an end only where
      // other inline content meets it.
      let name = node.data.replace(/[ \t\n\r\f]+/g, ' ');
      if (!node.previousSibling) name = name.replace(/^ /, '');
      if (!node.nextSibling) name = name.replace(/ $/, '');
      records.push({node, el: p, role: 'StaticText', name});
      continue;
    }
    if (node === document.documentElement || node === document.body) continue;
    // Generated content is text of its own in the tree, which stands for
    // the element it belongs to.
    const drawn = which => {
      if (!generating.length || mode === 'field' || hidden(node)) return;
      const name = collapse(generated(node, which));
      if (name) records.push({node, el: node, role: 'StaticText', name});
    };
    const role = roleOf(node);
    if (!role || role === 'none' || role === 'presentation' || mode === 'field' && !fields.includes(role) ||
        hidden(node)) {
      drawn('::before');
      drawn('::after');
      continue;
    }
    records.push({node, el: node, role, name: nameOf(node)});
    drawn('::before');
    drawn('::after');
  }

  if (mode === 'names' || mode === 'values') {
    // Names as they are here, zero-width characters and all.
    const raw = String(text).toLowerCase();
    if (document.title.toLowerCase().includes(raw)) return true;
    for (const r of records) {
      if (r.name && r.name.toLowerCase().includes(raw)) return true;
      // Generated content is text of its own in the tree.
      if (r.el === r.node && generating.length &&
          (generated(r.el, '::before') + ' ' + generated(r.el, '::after')).toLowerCase().includes(raw))
        return true;
      if (mode === 'values' && controlRoles.has(r.role) && embeddedValue(r.el, r.role).toLowerCase().includes(raw))
        return true;
    }
    return unreadableStyles ? 'tree' : false;
  }
  if (mode === 'field') {
    for (const r of records) {
      if (!r.name) continue;
      const cleaned = lower(r.name).replace(/[ *]+$/, '');
      if (cleaned.includes(wanted)) return r.el;
    }
    return unreadableStyles ? 'tree' : null;
  }

  // "press": exact names first, then containing; the best role rank; the
  // first that a person could press among those, else the first.
  const best = exact => {
    let rank = 1000;
    let found = [];
    for (const r of records) {
      const name = lower(r.name);
      if (!name || !(exact ? name === wanted : name.includes(wanted))) continue;
      const k = rankOf(r.role);
      if (k < rank) {
        rank = k;
        found = [];
      }
      if (k === rank) found.push(r.el);
    }
    return found;
  };
  let found = best(true);
  if (!found.length && mode !== 'pressExact') found = best(false);
  if (!found.length) return unreadableStyles ? 'tree' : null;
  if (found.length === 1) return found[0];
  for (let k = 0; k < found.length && k < 20; k++) if (couldPress.call(found[k])) return found[k];
  return found[0];
}
