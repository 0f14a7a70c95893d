// The capture script. Runs in the page's main world, so the page's own code
// calls the replaced dialog functions: it answers alert, confirm, prompt and
// the question before unloading by the tab's answer (accept, text; stay
// once the tab was told to dismiss), which it keeps in its closure, and records each question there. While a command
// is attached it tells each question through the binding __vornHeard, with
// the tab's key, so that what a document asked outlives it. It also keeps
// the document's resource timing for the network command. Console output
// and errors are the browser's to report: this script does not touch them.
//
// Nothing it keeps is reachable from the page but through
// window.__vornRecords, which cannot be replaced: it hands out the network
// record, tells the questions again, and takes a new answer only with the
// key. It reaches a document twice (registered for new documents, and
// called at once on the current one): defining __vornRecords is its guard.
// Nothing in here may throw into the page: every hook catches its own
// failures.
//
// A page may replace built-ins (Array.prototype.push, JSON.stringify,
// Function.prototype.apply ...), by design or by a broken polyfill. What
// this script uses it takes before the page's scripts run, and calls only
// through those copies; it reads arrays by index, never through their
// iterators.
(accept, answerText, key, stay) => {
  const apply = Reflect.apply;
  // Filled in below; defined first, so that a second run finds it taken.
  let records = null;
  try {
    Object.defineProperty(window, '__vornRecords', {
      value: function (kind, givenKey, newAccept, newText) {
        try {
          return records ? records(kind, givenKey, newAccept, newText) : 'null';
        } catch (e) {
          return 'null';
        }
      },
    });
  } catch (e) {
    return;
  }

  const own = {
    push: Array.prototype.push,
    shift: Array.prototype.shift,
    stringify: JSON.stringify,
    String: String,
    slice: String.prototype.slice,
    charCodeAt: String.prototype.charCodeAt,
    toString: Object.prototype.toString,
    defineProperty: Object.defineProperty,
    getOwnPropertyDescriptor: Object.getOwnPropertyDescriptor,
    addEventListener: EventTarget.prototype.addEventListener,
    round: Math.round,
    weakSetHas: WeakSet.prototype.has,
    weakSetAdd: WeakSet.prototype.add,
    getRandomValues: window.crypto && Crypto.prototype.getRandomValues,
    now: Date.now,
  };
  // The binding through which a command that is attached hears of each
  // question: the one in place now, if any (a document made while no
  // command was attached), else the one that the next command hands over
  // ("bind", which looks again). Only the binding itself counts: a plain
  // property holding a function, which a page could not have made so in
  // the moment between the binding's making and this look.
  const bindingIn = (descriptor) =>
    descriptor && 'value' in descriptor && descriptor.configurable === true && typeof descriptor.value === 'function'
      ? descriptor.value : null;
  let heard = null;
  try {
    heard = bindingIn(own.getOwnPropertyDescriptor(window, '__vornHeard'));
  } catch (e) {}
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

  // Dialogs are answered here and never shown: nobody is there to press a
  // button, and a native dialog would block the page until a command timed
  // out. Each question is kept with the document's id and its place, so
  // that one told twice is known for the same.
  const policy = { accept: accept === true, text: typeof answerText === 'string' ? answerText : '', stay: stay === true };
  let documentId = '';
  try {
    const bytes = new Uint32Array(4);
    apply(own.getRandomValues, crypto, [bytes]);
    for (let i = 0; i < bytes.length; i++) documentId += own.String(bytes[i]) + '.';
  } catch (e) {
    documentId = own.String(own.now()) + '.' + own.String(Math.random());
  }
  const dialogs = [];
  let seq = 0;
  const tell = (entry) => {
    try {
      if (!heard) return;
      // A document's location cannot be replaced by its scripts.
      let url = '';
      try {
        url = str(location.href);
      } catch (e) {}
      apply(heard, window, [apply(own.stringify, JSON, [{
        key: key, document: documentId, seq: entry.seq, at: entry.at, kind: entry.kind,
        message: entry.message, answer: entry.answer, top: window === window.top, url: url,
      }])]);
    } catch (e) {}
  };
  const recordDialog = (kind, message, answer) => {
    try {
      const text = message === undefined ? '' : str(message);
      const entry = { seq: ++seq, at: own.now(), kind: kind, message: cut(text, 500), answer: answer };
      push(dialogs, entry);
      while (dialogs.length > 100) shift(dialogs);
      tell(entry);
    } catch (e) {}
  };

  // A page that guards changes that are not saved asks before it unloads,
  // and a native question would hold the tab until answered. The answer is
  // leave, unless the tab's answer is stay (dialog dismiss): the page's
  // handlers still run, but for its unload event its ways of asking
  // (cancelling the event, setting its returnValue, a value returned by
  // onbeforeunload) only record the question. The event's methods are
  // replaced on its prototype, so that listeners the page added before this
  // script ran are covered too.
  const leaveQuestion = 'Leave site? Changes you made may not be saved.';
  const stays = () => policy.stay;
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
      const answer = policy.accept;
      recordDialog('confirm', message, answer ? 'accepted' : 'dismissed');
      return answer;
    };
    window.prompt = function (message, defaultValue) {
      const p = policy;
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

  // What __vornRecords does, by kind: "network" gives the network record
  // ({total, entries}) as JSON text made with this script's own copies;
  // given the tab's key, "bind" takes the binding when there is none yet,
  // "tell" tells every question kept again (to a command that attached
  // after they were asked), and "answer" takes a new answer (a, b).
  records = (kind, givenKey, a, b) => {
    if (kind === 'network' && networkKept) {
      networkKept.flush();
      return apply(own.stringify, JSON, [{ total: networkKept.total, entries: networkKept.entries }]);
    }
    if (typeof key !== 'string' || key === '' || givenKey !== key) return 'null';
    if (kind === 'bind' && !heard) {
      try {
        heard = bindingIn(own.getOwnPropertyDescriptor(window, '__vornHeard'));
      } catch (e) {}
    }
    if (kind === 'tell')
      for (let i = 0; i < dialogs.length; i++) tell(dialogs[i]);
    if (kind === 'answer') {
      policy.accept = a === true;
      policy.text = typeof b === 'string' ? b : '';
      policy.stay = !policy.accept;
    }
    return 'true';
  };
}
