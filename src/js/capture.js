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
() => {
  if (window.__vornCapture) return;
  window.__vornCapture = true;

  // Browsers keep 250 resource timing entries and then drop every later one:
  // the buffer is made larger for what loaded before this script ran, and an
  // observer, which sees every entry however full the buffer is, keeps the
  // last 50 and the count in window.__vornNetwork.
  try {
    if (window.performance && typeof performance.setResourceTimingBufferSize === 'function')
      performance.setResourceTimingBufferSize(1000);
  } catch (e) {}
  try {
    const network = { total: 0, entries: [] };
    const keep = (list) => {
      try {
        for (const e of list) {
          network.total++;
          network.entries.push({
            name: e.name,
            type: e.initiatorType,
            // Browsers without response statuses in resource timing leave it undefined.
            status: typeof e.responseStatus === 'number' ? e.responseStatus : -1,
            duration: Math.round(e.duration),
            size: e.transferSize || 0,
          });
          if (network.entries.length > 50) network.entries.shift();
        }
      } catch (e) {}
    };
    const observer = new PerformanceObserver((list) => keep(list.getEntries()));
    observer.observe({ type: 'resource', buffered: true });
    // The observer hears of entries a little later than the timeline holds
    // them: a reader takes what is still on its way first.
    network.flush = () => keep(observer.takeRecords());
    window.__vornNetwork = network;
  } catch (e) {}

  // Storage is missing on opaque origins and full at quota; either way reads
  // give null and writes are lost.
  const read = (key) => {
    try {
      const text = window.sessionStorage.getItem(key);
      return text === null ? null : JSON.parse(text);
    } catch (e) {
      return null;
    }
  };
  const write = (key, value) => {
    try {
      window.sessionStorage.setItem(key, JSON.stringify(value));
    } catch (e) {}
  };

  // String() throws for objects without a usable toString (Object.create(null),
  // a throwing toString); those still need some text.
  const str = (v) => {
    try {
      return String(v);
    } catch (e) {
      try {
        return Object.prototype.toString.call(v);
      } catch (e2) {
        return '';
      }
    }
  };

  const loadedErrors = read('__vornErrors');
  const errors = Array.isArray(loadedErrors) ? loadedErrors : [];
  const log = errors.slice();
  window.__vornErrors = errors;
  window.__vornConsole = log;

  // The error list is kept apart from the log so that a page throwing in a
  // loop rewrites at most 100 entries to storage, never the whole log.
  const record = (level, value) => {
    try {
      const entry = { level: level, text: str(value).slice(0, 2000) };
      log.push(entry);
      while (log.length > 500) log.shift();
      if (level === 'error') {
        errors.push(entry);
        while (errors.length > 100) errors.shift();
        write('__vornErrors', errors);
      }
    } catch (e) {}
  };

  const isError = (v) => {
    try {
      // The tag test also catches errors made in another frame.
      return v instanceof Error || Object.prototype.toString.call(v) === '[object Error]';
    } catch (e) {
      return false;
    }
  };

  const argText = (a) => {
    try {
      if (isError(a)) return str(a.stack || a.message);
      if (typeof a === 'object') {
        try {
          const json = JSON.stringify(a);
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

  for (const name of ['log', 'warn', 'error', 'info']) {
    try {
      const own = console[name];
      if (typeof own !== 'function') continue;
      console[name] = function (...args) {
        try {
          record(name, args.map(argText).join(' '));
        } catch (e) {}
        return own.apply(this, args);
      };
    } catch (e) {}
  }

  // Capture phase: load failures of img, script and link elements do not
  // bubble, but the window still sees them on the way down.
  try {
    window.addEventListener('error', (event) => {
      try {
        const target = event.target;
        if (target && target !== window && target instanceof Element) {
          let href = target.href;
          // SVG elements give their href as an SVGAnimatedString.
          if (href && typeof href === 'object' && 'baseVal' in href) href = href.baseVal;
          record('error', 'failed to load ' + str(target.tagName).toLowerCase() + ' ' +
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
    window.addEventListener('unhandledrejection', (event) => {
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
    window.addEventListener('securitypolicyviolation', (event) => {
      try {
        record('error', 'CSP blocked ' + str(event.blockedURI || 'something') + ' (' +
                            str(event.violatedDirective) + ')');
      } catch (e) {}
    }, true);
  } catch (e) {}

  const dash = ' \u2014 ';

  try {
    const ownFetch = window.fetch;
    if (typeof ownFetch === 'function') {
      window.fetch = function (...args) {
        let url = '';
        try {
          const first = args[0];
          url = first != null && first.url ? str(first.url) : str(first);
        } catch (e) {}
        const pending = ownFetch.apply(this, args);
        if (!pending || typeof pending.then !== 'function') return pending;
        return pending.then(
          (response) => {
            try {
              if (!response.ok)
                record('error', 'fetch ' + url + dash + response.status + ' ' + response.statusText);
            } catch (e) {}
            return response;
          },
          (err) => {
            try {
              let message = err;
              try {
                if (err != null && err.message !== undefined) message = err.message;
              } catch (e) {}
              record('error', 'fetch ' + url + dash + str(message));
            } catch (e) {}
            throw err;
          });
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
      proto.open = function (method, url) {
        try {
          const known = urls.has(this);
          urls.set(this, str(url));
          if (!known) {
            const xhr = this;
            xhr.addEventListener('load', () => {
              try {
                if (xhr.status >= 400)
                  record('error', 'xhr ' + urls.get(xhr) + dash + xhr.status + ' ' + xhr.statusText);
              } catch (e) {}
            });
            xhr.addEventListener('error', () => {
              record('error', 'xhr ' + urls.get(xhr) + dash + 'network error');
            });
          }
        } catch (e) {}
        // The argument count matters: open(m, u, undefined) would be synchronous.
        return ownOpen.apply(this, arguments);
      };
    }
  } catch (e) {}

  // Dialogs are answered here and never shown: nobody is there to press a
  // button, and a native dialog would block the page until a command timed out.
  const loadedDialogs = read('__vornDialogs');
  const dialogs = Array.isArray(loadedDialogs) ? loadedDialogs : [];
  window.__vornDialogs = dialogs;

  const recordDialog = (kind, message, answered) => {
    try {
      const text = message === undefined ? '' : str(message);
      dialogs.push({ kind: kind, message: text.slice(0, 500), answered: answered });
      while (dialogs.length > 100) dialogs.shift();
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
    window.addEventListener('pageshow', (event) => {
      try {
        if (!event.persisted) return;
        for (const [key, list] of [['__vornErrors', errors], ['__vornDialogs', dialogs]]) {
          const stored = read(key);
          if (!Array.isArray(stored)) continue;
          list.length = 0;
          for (const item of stored) list.push(item);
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
      if (event && typeof event === 'object' && !asked.has(event)) {
        asked.add(event);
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
        if (ask(this)) return cancel.call(this);
      },
    });
    if (returnValue && returnValue.get && returnValue.set)
      Object.defineProperty(proto, 'returnValue', {
        configurable: true,
        get: function () {
          return returnValue.get.call(this);
        },
        set: function (v) {
          if (v && !ask(this)) return;
          returnValue.set.call(this, v);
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
      if (typeof handler !== 'function' || wrapped.has(handler)) return;
      const wrapper = function (event) {
        const r = handler.apply(this, arguments);
        if (r === undefined || r === null) return r;
        return ask(event) ? r : undefined;
      };
      wrapped.add(wrapper);
      window.onbeforeunload = wrapper;
    } catch (e) {}
  };
  wrapHandler();
  try {
    // The handler a document's markup set after this script ran.
    window.addEventListener('beforeunload', wrapHandler, true);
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
}
