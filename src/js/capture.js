// The capture script. Runs in the page's main world, so the page's own code
// calls the replaced console, fetch, XMLHttpRequest and dialog functions. It
// records console output, uncaught errors, failed loads and requests and
// policy violations into window.__vornConsole (errors also into
// window.__vornErrors, kept in session storage across loads), and answers
// alert, confirm and prompt by the policy stored under "__vornDialogPolicy",
// recording each in window.__vornDialogs.
//
// It reaches a document twice (registered for new documents, and called at
// once on the current one), so it guards itself. Nothing in here may throw
// into the page: every hook catches its own failures.
//
// A page may replace built-ins (Array.prototype.push, JSON.stringify,
// Function.prototype.apply ...), by design or by a broken polyfill. What
// this script uses it takes before the page's scripts run, and calls only
// through those copies; it reads arrays by index, never through their
// iterators. window.__vornRecords, which cannot be replaced, hands its
// records out as JSON text made with those copies.
() => {
  if (window.__vornCapture) return;
  window.__vornCapture = true;

  const apply = Reflect.apply;
  const own = {
    push: Array.prototype.push,
    shift: Array.prototype.shift,
    isArray: Array.isArray,
    stringify: JSON.stringify,
    parse: JSON.parse,
    String: String,
    slice: String.prototype.slice,
    charCodeAt: String.prototype.charCodeAt,
    toLowerCase: String.prototype.toLowerCase,
    toString: Object.prototype.toString,
    defineProperty: Object.defineProperty,
    getOwnPropertyDescriptor: Object.getOwnPropertyDescriptor,
    addEventListener: EventTarget.prototype.addEventListener,
    then: Promise.prototype.then,
    round: Math.round,
    getItem: Storage.prototype.getItem,
    setItem: Storage.prototype.setItem,
    weakMapHas: WeakMap.prototype.has,
    weakMapGet: WeakMap.prototype.get,
    weakMapSet: WeakMap.prototype.set,
    weakSetHas: WeakSet.prototype.has,
    weakSetAdd: WeakSet.prototype.add,
    sessionStorage: Object.getOwnPropertyDescriptor(window, 'sessionStorage'),
  };
  const push = (list, item) => apply(own.push, list, [item]);
  const shift = (list) => apply(own.shift, list, []);
  const listen = (target, type, handler, capture) =>
    apply(own.addEventListener, target, [type, handler, capture === true]);

  // Browsers keep 250 resource timing entries and then drop every later one:
  // the buffer is made larger for what loaded before this script ran, and an
  // observer, which sees every entry however full the buffer is, keeps the
  // last 50 and the count for __vornRecords.
  let networkKept = null;
  try {
    if (window.performance && typeof performance.setResourceTimingBufferSize === 'function')
      performance.setResourceTimingBufferSize(1000);
  } catch (e) {}
  try {
    const network = { total: 0, entries: [] };
    const keep = (list) => {
      try {
        for (let i = 0; i < list.length; i++) {
          const e = list[i];
          network.total++;
          push(network.entries, {
            name: e.name,
            type: e.initiatorType,
            // Browsers without response statuses in resource timing leave it undefined.
            status: typeof e.responseStatus === 'number' ? e.responseStatus : -1,
            duration: own.round(e.duration),
            size: e.transferSize || 0,
          });
          if (network.entries.length > 50) shift(network.entries);
        }
      } catch (e) {}
    };
    const getEntries = PerformanceObserverEntryList.prototype.getEntries;
    const takeRecords = PerformanceObserver.prototype.takeRecords;
    const observer = new PerformanceObserver((list) => keep(apply(getEntries, list, [])));
    apply(PerformanceObserver.prototype.observe, observer, [{ type: 'resource', buffered: true }]);
    // The observer hears of entries a little later than the timeline holds
    // them: a reader takes what is still on its way first.
    network.flush = () => keep(apply(takeRecords, observer, []));
    networkKept = network;
  } catch (e) {}

  // Storage is missing on opaque origins and full at quota; either way reads
  // give null and writes are lost.
  const storage = () => (own.sessionStorage && own.sessionStorage.get ? apply(own.sessionStorage.get, window, []) : null);
  const read = (key) => {
    try {
      const text = apply(own.getItem, storage(), [key]);
      return text === null ? null : apply(own.parse, JSON, [text]);
    } catch (e) {
      return null;
    }
  };
  const write = (key, value) => {
    try {
      apply(own.setItem, storage(), [key, apply(own.stringify, JSON, [value])]);
    } catch (e) {}
  };

  // String() throws for objects without a usable toString (Object.create(null),
  // a throwing toString); those still need some text.
  const str = (v) => {
    try {
      return own.String(v);
    } catch (e) {
      try {
        return apply(own.toString, v, []);
      } catch (e2) {
        return '';
      }
    }
  };
  // A cut never parts a surrogate pair: the half left would stand alone.
  const cut = (text, n) => {
    if (text.length <= n) return text;
    const last = apply(own.charCodeAt, text, [n - 1]);
    return apply(own.slice, text, [0, last >= 0xd800 && last <= 0xdbff ? n - 1 : n]);
  };

  const loadedErrors = read('__vornErrors');
  const errors = own.isArray(loadedErrors) ? loadedErrors : [];
  const log = [];
  for (let i = 0; i < errors.length; i++) push(log, errors[i]);
  window.__vornErrors = errors;
  window.__vornConsole = log;
  // The errors of failed loads, requests and policy violations, which the
  // browser does not report to a test as it reports console errors and
  // uncaught exceptions: their own list, kept the same way.
  const loadedRequests = read('__vornRequestErrors');
  const requests = own.isArray(loadedRequests) ? loadedRequests : [];

  // The error list is kept apart from the log so that a page throwing in a
  // loop rewrites at most 100 entries to storage, never the whole log.
  const retain = (list, key, entry) => {
    push(list, entry);
    while (list.length > 100) shift(list);
    write(key, list);
  };
  const record = (level, value, request) => {
    try {
      const entry = { level: level, text: cut(str(value), 2000) };
      push(log, entry);
      while (log.length > 500) shift(log);
      if (level === 'error') retain(errors, '__vornErrors', entry);
      if (request) retain(requests, '__vornRequestErrors', entry);
    } catch (e) {}
  };
  const recordRequest = (text) => record('error', text, true);

  const isError = (v) => {
    try {
      // The tag test also catches errors made in another frame.
      return v instanceof Error || apply(own.toString, v, []) === '[object Error]';
    } catch (e) {
      return false;
    }
  };

  const argText = (a) => {
    try {
      if (isError(a)) return str(a.stack || a.message);
      if (typeof a === 'object') {
        try {
          const json = apply(own.stringify, JSON, [a]);
          // An object whose toJSON gives undefined has no JSON text.
          return json === undefined ? str(a) : json;
        } catch (e) {
          return str(a);
        }
      }
      return str(a);
    } catch (e) {
      return str(a);
    }
  };

  const levels = ['log', 'warn', 'error', 'info'];
  for (let l = 0; l < levels.length; l++) {
    const name = levels[l];
    try {
      const original = console[name];
      if (typeof original !== 'function') continue;
      console[name] = function () {
        try {
          let text = '';
          for (let i = 0; i < arguments.length; i++) text += (i > 0 ? ' ' : '') + argText(arguments[i]);
          record(name, text);
        } catch (e) {}
        return apply(original, this, arguments);
      };
    } catch (e) {}
  }

  // Capture phase: load failures of img, script and link elements do not
  // bubble, but the window still sees them on the way down.
  try {
    listen(window, 'error', (event) => {
      try {
        const target = event.target;
        if (target && target !== window && target instanceof Element) {
          let href = target.href;
          // SVG elements give their href as an SVGAnimatedString.
          if (href && typeof href === 'object' && 'baseVal' in href) href = href.baseVal;
          recordRequest('failed to load ' + apply(own.toLowerCase, str(target.tagName), []) + ' ' +
                              str(target.src || href || ''));
          return;
        }
        const err = event.error;
        if (err && err.stack) {
          record('error', 'uncaught: ' + str(err.stack));
          return;
        }
        record('error', 'uncaught: ' + (event.message ? str(event.message) : 'an error with no message'));
      } catch (e) {}
    }, true);
  } catch (e) {}

  try {
    listen(window, 'unhandledrejection', (event) => {
      try {
        const reason = event.reason;
        let stack;
        try {
          stack = reason && reason.stack;
        } catch (e) {}
        record('error', 'unhandled rejection: ' + (stack ? str(stack) : str(reason)));
      } catch (e) {}
    });
  } catch (e) {}

  try {
    listen(window, 'securitypolicyviolation', (event) => {
      try {
        recordRequest('CSP blocked ' + str(event.blockedURI || 'something') + ' (' +
                            str(event.violatedDirective) + ')');
      } catch (e) {}
    }, true);
  } catch (e) {}

  const dash = ' \u2014 ';

  try {
    const ownFetch = window.fetch;
    if (typeof ownFetch === 'function') {
      window.fetch = function () {
        let url = '';
        try {
          const first = arguments[0];
          url = first != null && first.url ? str(first.url) : str(first);
        } catch (e) {}
        const pending = apply(ownFetch, this, arguments);
        if (!(pending instanceof Promise)) return pending;
        return apply(own.then, pending, [
          (response) => {
            try {
              if (!response.ok)
                recordRequest('fetch ' + url + dash + response.status + ' ' + response.statusText);
            } catch (e) {}
            return response;
          },
          (err) => {
            try {
              let message = err;
              try {
                if (err != null && err.message !== undefined) message = err.message;
              } catch (e) {}
              recordRequest('fetch ' + url + dash + str(message));
            } catch (e) {}
            throw err;
          }]);
      };
    }
  } catch (e) {}

  // One listener pair per request object, reporting the URL of its latest
  // open: a request opened again must not report twice or under its old URL.
  try {
    const proto = window.XMLHttpRequest && window.XMLHttpRequest.prototype;
    const ownOpen = proto && proto.open;
    if (typeof ownOpen === 'function') {
      const urls = new WeakMap();
      const urlOf = (xhr) => apply(own.weakMapGet, urls, [xhr]);
      proto.open = function (method, url) {
        try {
          const known = apply(own.weakMapHas, urls, [this]);
          apply(own.weakMapSet, urls, [this, str(url)]);
          if (!known) {
            const xhr = this;
            listen(xhr, 'load', () => {
              try {
                if (xhr.status >= 400) recordRequest('xhr ' + urlOf(xhr) + dash + xhr.status + ' ' + xhr.statusText);
              } catch (e) {}
            });
            listen(xhr, 'error', () => {
              recordRequest('xhr ' + urlOf(xhr) + dash + 'network error');
            });
          }
        } catch (e) {}
        // The argument count matters: open(m, u, undefined) would be synchronous.
        return apply(ownOpen, this, arguments);
      };
    }
  } catch (e) {}

  // Dialogs are answered here and never shown: nobody is there to press a
  // button, and a native dialog would block the page until a command timed out.
  const loadedDialogs = read('__vornDialogs');
  const dialogs = own.isArray(loadedDialogs) ? loadedDialogs : [];
  window.__vornDialogs = dialogs;

  const recordDialog = (kind, message, answered) => {
    try {
      const text = message === undefined ? '' : str(message);
      push(dialogs, { kind: kind, message: cut(text, 500), answered: answered });
      while (dialogs.length > 100) shift(dialogs);
      write('__vornDialogs', dialogs);
    } catch (e) {}
  };

  // Read at each dialog, so that a policy set by a later command applies at once.
  const policy = () => {
    const stored = read('__vornDialogPolicy');
    let accept = false;
    let text = '';
    try {
      if (stored && typeof stored === 'object') {
        accept = stored.accept === true;
        if (typeof stored.text === 'string') text = stored.text;
      }
    } catch (e) {}
    return { accept: accept, text: text };
  };

  // A page restored from the back-forward cache keeps its old globals and
  // does not run this script again: what other pages of the tab recorded
  // meanwhile is read back from storage.
  try {
    listen(window, 'pageshow', (event) => {
      try {
        if (!event.persisted) return;
        const lists = [['__vornErrors', errors], ['__vornRequestErrors', requests], ['__vornDialogs', dialogs]];
        for (let l = 0; l < lists.length; l++) {
          const stored = read(lists[l][0]);
          const list = lists[l][1];
          if (!own.isArray(stored)) continue;
          list.length = 0;
          for (let i = 0; i < stored.length; i++) push(list, stored[i]);
        }
      } catch (e) {}
    });
  } catch (e) {}

  // A page that guards changes that are not saved asks before it unloads,
  // and a native question would hold the tab until answered. The answer is
  // leave, unless the tab's answer is stay (dialog dismiss): the page's
  // handlers still run, but for its unload event its ways of asking
  // (cancelling the event, setting its returnValue, a value returned by
  // onbeforeunload) only record the question. The event's methods are
  // replaced on its prototype, so that listeners the page added before this
  // script ran are covered too.
  const leaveQuestion = 'Leave site? Changes you made may not be saved.';
  const stays = () => {
    const stored = read('__vornDialogPolicy');
    return !!stored && typeof stored === 'object' && stored.accept === false;
  };
  const asked = new WeakSet();
  // Records the question once per event; true when the answer is stay.
  const ask = (event) => {
    const stay = stays();
    try {
      if (event && typeof event === 'object' && !apply(own.weakSetHas, asked, [event])) {
        apply(own.weakSetAdd, asked, [event]);
        recordDialog('beforeunload', leaveQuestion, stay ? 'stay' : 'leave');
      }
    } catch (e) {}
    return stay;
  };
  try {
    const proto = BeforeUnloadEvent.prototype;
    const cancel = Event.prototype.preventDefault;
    const returnValue = Object.getOwnPropertyDescriptor(proto, 'returnValue');
    Object.defineProperty(proto, 'preventDefault', {
      configurable: true,
      writable: true,
      value: function preventDefault() {
        if (ask(this)) return apply(cancel, this, []);
      },
    });
    if (returnValue && returnValue.get && returnValue.set)
      Object.defineProperty(proto, 'returnValue', {
        configurable: true,
        get: function () {
          return apply(returnValue.get, this, []);
        },
        set: function (v) {
          if (v && !ask(this)) return;
          apply(returnValue.set, this, [v]);
        },
      });
  } catch (e) {}
  // onbeforeunload's handler keeps its place among the listeners and calls
  // whatever function the property holds when its turn comes: the page's
  // handler is wrapped so that what it returns only records the question.
  const wrapped = new WeakSet();
  const wrapHandler = () => {
    try {
      const handler = window.onbeforeunload;
      if (typeof handler !== 'function' || apply(own.weakSetHas, wrapped, [handler])) return;
      const wrapper = function (event) {
        const r = apply(handler, this, arguments);
        if (r === undefined || r === null) return r;
        return ask(event) ? r : undefined;
      };
      apply(own.weakSetAdd, wrapped, [wrapper]);
      window.onbeforeunload = wrapper;
    } catch (e) {}
  };
  wrapHandler();
  try {
    // The handler a document's markup set after this script ran.
    listen(window, 'beforeunload', wrapHandler, true);
  } catch (e) {}

  try {
    window.alert = function (message) {
      recordDialog('alert', message, 'dismissed');
    };
    window.confirm = function (message) {
      const answer = policy().accept;
      recordDialog('confirm', message, answer ? 'accepted' : 'dismissed');
      return answer;
    };
    window.prompt = function (message, defaultValue) {
      const p = policy();
      if (!p.accept) {
        recordDialog('prompt', message, 'dismissed');
        return null;
      }
      let answer = p.text;
      if (answer === '') answer = defaultValue === undefined ? '' : str(defaultValue);
      recordDialog('prompt', message, answer);
      return answer;
    };
  } catch (e) {}

  // The records, for the commands that read them: JSON text made with this
  // script's own copies, from a property the page cannot replace. kind is
  // "console" ([level, text] pairs), "errors" (texts), "requestErrors" (the
  // texts of failed loads, requests and policy violations), "dialogs"
  // ([kind, message, answer] triples) or "network" ({total, entries}).
  const texts = (list, fields) => {
    const out = [];
    for (let i = 0; i < list.length; i++) {
      const row = [];
      for (let f = 0; f < fields.length; f++) push(row, str(list[i][fields[f]]));
      push(out, fields.length === 1 ? row[0] : row);
    }
    return out;
  };
  try {
    own.defineProperty(window, '__vornRecords', {
      value: function (kind) {
        let value = null;
        if (kind === 'console') value = texts(log, ['level', 'text']);
        if (kind === 'errors') value = texts(errors, ['text']);
        if (kind === 'requestErrors') value = texts(requests, ['text']);
        if (kind === 'dialogs') value = texts(dialogs, ['kind', 'message', 'answered']);
        if (kind === 'network' && networkKept) {
          networkKept.flush();
          value = { total: networkKept.total, entries: networkKept.entries };
        }
        return apply(own.stringify, JSON, [value]);
      },
    });
  } catch (e) {}
}
