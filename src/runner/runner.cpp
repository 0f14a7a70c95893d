#include "runner/runner.h"
#include "base/limits.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <optional>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "base/addresses.h"
#include "base/files.h"
#include "browser/emulation.h"
#include "browser/holder.h"
#include "browser/state.h"
#include "base/processes.h"
#include "base/text.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/launch.h"
#include "browser/navigation.h"
#include "browser/ports.h"
#include "browser/screenshot.h"
#include "browser/snapshot.h"
#include "runner/asserts.h"
#include "runner/grid.h"

namespace {


// Numbers the browser profiles of a run.
std::atomic<int64_t> nextProfile{1};

// Every port that start steps claimed; the set is never emptied, so a
// server that failed stays failed. The servers themselves are the shared
// children of runChildren().
struct serverRegistry {
  std::mutex mutex;
  std::set<int64_t> ports;
};

serverRegistry& startedServers() {
  static serverRegistry r;
  return r;
}

// What a test owns while it runs.
struct testState {
  cliOptions opts;
  testVars vars;
  bool started = false;  // the test's first open succeeded
  workerBrowser* browser = nullptr;  // the worker's browser, when tests share one
  std::string context;   // the test's browser context in it, once made
  keptAttachment kept;   // the steps' attachment to the test's tab
  std::vector<std::string> notices;  // what the steps said beside their results
  // On a grid: where, and the test's session once its first open made it.
  const gridEndpoint* grid = nullptr;
  std::string gridSessionId;
  // The cookies and storage that the test's browser starts with (use
  // state, --state); none: signed out.
  std::shared_ptr<const savedState> state;
  // What the test's tab emulates from its open on (vorn test --device...).
  boost::json::object emulate;
  // Where the test's browser is, for the failure's screenshot, which the
  // time limit's thread may take while the test's thread sets the address.
  std::mutex whereMutex;
  cliOptions where() {
    std::lock_guard lock(whereMutex);
    cliOptions o;
    o.port = opts.port;
    o.cdp = opts.cdp;
    return o;
  }
};


// Whether the worker's browser still runs and answers.
bool browserAlive(workerBrowser& b) {
  if (b.opts.chromePID == 0) return false;
  auto pid = static_cast<pid_t>(b.opts.chromePID);
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == pid) {
    runChildren().forget(pid);
    b.opts.chromePID = 0;
    return false;
  }
  return isPortOpen(b.opts.port);
}

// The worker's browser, launched when there is none (or the one there was
// has gone): the tabs it started with, or nothing when it was running.
Result<std::vector<chromeTarget>> ensureWorkerBrowser(workerBrowser& b) {
  if (browserAlive(b)) return std::vector<chromeTarget>{};
  b.end();
  // The browser outlives the test that launched it: it is nobody's child
  // but the run's.
  cancelScope unowned(nullptr);
  if (auto r = openBrowser(b.opts, std::nullopt, [](int64_t) {}); !r) return std::unexpected(r.error());
  b.process = b.opts.chromePID;
  return listPageTargets(b.opts.port);
}

// The worker's connection to its browser, opened when there is none.
Result<BrowserHandle*> workerConnection(workerBrowser& b) {
  if (!b.conn) {
    auto browser = connectBrowser(b.opts);
    if (!browser) return std::unexpected(browser.error());
    b.conn = std::make_unique<BrowserHandle>(std::move(*browser));
  }
  return b.conn.get();
}

// A new browser context and one blank tab in it, on conn. The tab is made
// at url, in the background when asked (it must not take the focus from
// the tab of a test under way). The context saves downloads into
// downloads (a context of its own refuses them unless told so) for as long
// as conn stays open.
Result<preparedContext> makeContext(BrowserHandle& conn, const std::string& url, bool background,
                                    const std::string& downloads) {
  auto made = conn.conn->call("Target.createBrowserContext", {}, {}, after(contextTimeout));
  if (!made) return wrap("cannot make the test's browser context", made.error());
  auto* id = made->if_contains("browserContextId");
  if (!id || !id->is_string()) return fail("cannot make the test's browser context: the browser gave no id");
  preparedContext ready;
  ready.context = id->as_string();
  // Answered before the tab is (the browser answers in order), and read
  // then, at no wait of its own.
  auto allowed = conn.conn->send("Browser.setDownloadBehavior",
                                 {{"behavior", "allow"}, {"browserContextId", ready.context}, {"downloadPath", downloads}});
  boost::json::object params{{"url", url}, {"browserContextId", ready.context}};
  if (background) params["background"] = true;
  auto tab = conn.conn->call("Target.createTarget", std::move(params), {}, after(contextTimeout));
  auto* target = tab ? tab->if_contains("targetId") : nullptr;
  if (!target || !target->is_string()) {
    (void)conn.conn->call("Target.disposeBrowserContext", {{"browserContextId", ready.context}}, {},
                          after(contextTimeout));
    if (!tab) return wrap("cannot open the test's tab", tab.error());
    return fail("cannot open the test's tab: the browser gave no id");
  }
  ready.target = target->as_string();
  if (allowed) (void)conn.conn->reply(*allowed, after(contextTimeout));
  return ready;
}

// Starts making the next test's context and tab beside the test under way,
// on a connection of its own, when another test may follow. The tab waits
// at an address that listings leave out.
void prepareNextContext(workerBrowser& b) {
  if (b.next.valid() || !b.moreTests || !b.moreTests() || b.opts.chromePID == 0) return;
  b.next = std::async(std::launch::async, [opts = b.opts]() mutable -> Result<preparedContext> {
    auto browser = connectBrowser(opts);
    if (!browser) return std::unexpected(browser.error());
    auto ready = makeContext(*browser, preparedTabAddress, true, opts.downloadsDir);
    if (!ready) return ready;
    ready->process = opts.chromePID;
    // The attachment that the test's steps share is made here too, off the
    // test's way: its set-up (the capture script among it) costs the test
    // nothing. One that fails leaves the test to attach as usual.
    ready->kept = std::make_shared<keptAttachment>();
    opts.kept = ready->kept.get();
    if (!connectTo(opts, std::move(*browser), ready->target, pageUse::act, true)) ready->kept.reset();
    return ready;
  });
}

// The context made ready for this test, if there is one and the browser it
// is in still runs.
std::optional<preparedContext> takePreparedContext(workerBrowser& b) {
  if (!b.next.valid()) return std::nullopt;
  auto ready = b.next.get();
  if (!ready || ready->process != b.opts.chromePID || !browserAlive(b)) return std::nullopt;
  return *ready;
}

// open in a test that shares its worker's browser: a browser context of
// the test's own, with one blank tab, which the test's commands act on.
// A browser just launched loses the tab it started with, so that a test's
// tabs are all that it shows. True when the tab was made ready ahead (it
// waits at preparedTabAddress).
Result<bool> openContext(testState& t) {
  workerBrowser& b = *t.browser;
  auto ready = takePreparedContext(b);
  bool madeAhead = ready.has_value();
  std::vector<chromeTarget> initial;
  if (!ready) {
    auto launched = ensureWorkerBrowser(b);
    if (!launched) return std::unexpected(launched.error());
    initial = std::move(*launched);
  }
  auto conn = workerConnection(b);
  if (!conn) return std::unexpected(conn.error());
  if (ready) {
    // Made in the background: it comes to the front as a new tab would,
    // while its page loads (see answeredAll).
    auto activated = (*conn)->conn->send("Target.activateTarget", {{"targetId", ready->target}});
    if (!activated) {
      b.end();
      return openContext(t);
    }
    b.unanswered.push_back(*activated);
  } else {
    auto made = makeContext(**conn, "about:blank", false, t.opts.downloadsDir);
    if (!made) {
      b.conn.reset();
      b.unanswered.clear();
      return std::unexpected(made.error());
    }
    ready = std::move(*made);
  }
  t.context = ready->context;
  if (ready->kept && ready->kept->page) {
    // The attachment made ahead becomes the test's, its records heard into
    // the test's own log from now on.
    keptAttachment& k = *ready->kept;
    t.kept.reached = std::move(k.reached);
    t.kept.key = std::move(k.key);
    t.kept.browser = std::move(k.browser);
    t.kept.page = std::move(k.page);
    t.kept.dialogs = std::move(k.dialogs);
    t.kept.page->log = &t.kept.errors;
  }
  for (const auto& page : initial)
    (void)(*conn)->conn->call("Target.closeTarget", {{"targetId", page.ID}}, {}, after(contextTimeout));
  t.opts.port = b.opts.port;
  t.vars["VORN_PORT"] = std::to_string(b.opts.port);
  if (auto r = rememberTab(**conn, ready->target); !r) return wrap("cannot remember the test's tab", r.error());
  return madeAhead;
}

// Whether what the worker asked without waiting has all worked: the last
// context disposed, the test's tab activated. A tab that has gone, or a
// context that could not go, means a browser on its way out.
bool answeredAll(workerBrowser& b) {
  if (!b.conn) return b.unanswered.empty();
  bool good = true;
  auto deadline = after(contextTimeout);
  for (int64_t id : b.unanswered) good = b.conn->conn->reply(id, deadline).has_value() && good;
  b.unanswered.clear();
  return good;
}

// Whether a page of the context is open, by the browser's listing of its
// targets.
bool contextHasTab(const Result<boost::json::object>& all, const std::string& context) {
  auto* infos = all ? all->if_contains("targetInfos") : nullptr;
  if (!infos || !infos->is_array()) return false;
  for (const auto& info : infos->as_array()) {
    auto* o = info.if_object();
    auto* type = o ? o->if_contains("type") : nullptr;
    auto* id = o ? o->if_contains("browserContextId") : nullptr;
    if (type && id && type->is_string() && id->is_string() && type->as_string() == "page" &&
        id->as_string() == context)
      return true;
  }
  return false;
}

// The end of a test that shared its worker's browser: its context goes,
// tabs and all. A browser that cannot do that is ended; the next test gets
// a new one. So is a browser in which the test left no tab: a browser told
// to close loses its tabs before it stops answering.
void closeContext(testState& t) {
  if (t.context.empty() || !t.browser) return;
  workerBrowser& b = *t.browser;
  forgetTab(b.opts.port);
  bool disposed = false;
  if (b.opts.chromePID != 0)
    if (auto conn = workerConnection(b)) {
      // Asked together, and the disposal not waited for: the next test's
      // page loads while the browser ends this one's (see answeredAll).
      auto& c = *(*conn)->conn;
      auto listing = c.send("Target.getTargets");
      auto dispose = c.send("Target.disposeBrowserContext", {{"browserContextId", t.context}});
      if (listing && dispose && contextHasTab(c.reply(*listing, after(contextTimeout)), t.context)) {
        b.unanswered.push_back(*dispose);
        disposed = true;
      }
    }
  if (!disposed) b.end();
  t.context.clear();
}

// open in a test whose browser runs on a grid: a session of the test's
// own, driven through its DevTools address; its tab is the one the
// session's browser shows.
Result<void> openOnGrid(testState& t, const std::optional<std::string>& url) {
  // A grid keeps a request waiting while its slots are busy, as long as its
  // own limit allows (--session-request-timeout); a request that we gave up
  // on would still get its session later, which nobody would end.
  auto session = newGridSession(*t.grid, after(gridSessionWait));
  if (!session) return std::unexpected(session.error());
  guardRemote(guardedSession(*t.grid, session->id));
  t.gridSessionId = session->id;
  {
    std::lock_guard lock(t.whereMutex);
    t.opts.cdp = session->cdp;
  }
  t.vars["VORN_CDP"] = session->cdp;
  t.started = true;
  auto tab = findPageTarget(t.opts);
  if (!tab) return std::unexpected(tab.error());
  if (auto r = rememberTab(t.opts, *tab); !r) return wrap("cannot remember the test's tab", r.error());
  if (!url) return {};
  return navigateTo(t.opts, *url);
}

// The end of a test on a grid: its session goes.
void endOnGrid(testState& t) {
  if (t.gridSessionId.empty()) return;
  (void)endGridSession(*t.grid, t.gridSessionId, after(contextTimeout));
  forgetGuardedRemote(guardedSession(*t.grid, t.gridSessionId));
  forgetTab(t.opts);
  t.gridSessionId.clear();
}

// A step's words that cannot be right: what is wrong, and its usage line.
std::unexpected<Error> misused(const commandRow& row, std::string_view what) {
  return failUsage(fmt::format("{}: {}\nusage: vorn {}", row.word, what, row.synopsis));
}

// open [url]: one address at most.
Result<void> openWords(const commandRow& row, const Words& words) {
  if (words.size() > 1) return misused(row, "one address at most");
  return {};
}

// Puts a saved state into the browser context of the test's tab.
Result<void> loadTestState(testState& t, const savedState& state) {
  auto c = connect(t.opts, pageUse::read);
  if (!c) return std::unexpected(c.error());
  auto context = targetContext(c->browser, c->page->targetId(), callDeadline());
  if (!context) return std::unexpected(context.error());
  return loadState(c->browser, *context, state, after(loadTimeout));
}

// use's words: "state" and a file that holds a saved state, read from the
// test file's folder.
Result<void> checkUseWords(const commandRow& row, const Words& words) {
  if (words.size() != 2 || words[0] != "state") return misused(row, "it takes state and a file");
  return {};
}

Result<std::shared_ptr<const savedState>> useWords(const commandRow& row, const Words& words,
                                                   const std::string& fileDir) {
  if (auto r = checkUseWords(row, words); !r) return std::unexpected(r.error());
  auto state = readStateFile(inFolder(fileDir, words[1]));
  if (!state) return wrap("use state", state.error());
  return std::make_shared<const savedState>(std::move(*state));
}

// What a test's tab starts with once it is there: the saved state, and
// what it emulates (held as the emulate step holds it).
Result<void> prepareTestTab(testState& t) {
  if (t.state)
    if (auto r = loadTestState(t, *t.state); !r) return wrap("use state", r.error());
  if (t.emulate.empty()) return {};
  auto c = connect(t.opts, pageUse::read);
  if (!c) return std::unexpected(c.error());
  std::string path = holdPath(c->browser.key, c->page->targetId());
  holdRecord record = readHold(path);
  record.emulate = t.emulate;
  if (auto r = holdAndWait(t.opts, c->page->targetId(), path, record, after(loadTimeout)); !r)
    return wrap("emulate", r.error());
  return {};
}

Result<void> openStep(testState& t, const Words& words) {
  std::optional<std::string> url;
  if (!words.empty()) {
    auto address = pageAddress(words[0], t.opts.baseURL, t.opts.fileDir);
    if (!address) return std::unexpected(address.error());
    url = std::move(*address);
  }
  if (t.started) {
    if (!url) return {};
    return navigateTo(t.opts, *url);
  }
  // A state to start with, and what the tab emulates, go in before the
  // first page loads.
  if ((t.state || !t.emulate.empty()) && url && !t.browser) {
    if (auto r = openStep(t, {}); !r) return r;
    return navigateTo(t.opts, *url);
  }
  if (t.grid) {
    if (auto r = openOnGrid(t, url); !r) return r;
    return prepareTestTab(t);
  }
  if (t.browser) {
    auto prepared = openContext(t);
    if (!prepared) return std::unexpected(prepared.error());
    t.started = true;
    // The next test's tab starts up while this one loads and runs.
    prepareNextContext(*t.browser);
    if (auto r = prepareTestTab(t); !r) return r;
    // A tab made ready ahead leaves the address it waited at.
    // navigateTo waits for the page to load.
    Result<void> loaded;
    if (url || *prepared) loaded = navigateTo(t.opts, url.value_or("about:blank"));
    if (answeredAll(*t.browser)) return loaded;
    // The test starts over in a new browser.
    t.kept.clear();
    t.kept.errors = pageLog(true);
    t.context.clear();
    t.started = false;
    t.browser->end();
    return openStep(t, words);
  }
  if (auto r = openBrowser(t.opts, url, [&](int64_t port) { t.vars["VORN_PORT"] = std::to_string(port); }); !r)
    return r;
  t.started = true;
  if (auto r = prepareTestTab(t); !r) return r;
  if (!words.empty()) {
    // The page may still be loading what the navigation started; its
    // failures here are the later steps' to find.
    if (auto c = connect(t.opts)) (void)waitForLoad(*c->page, after(loadTimeout));
  }
  return {};
}

// An include that a variable made: the files of a test are read, their
// includes in place, before it runs.
std::unexpected<Error> includeWrittenOut() {
  return failUsage("include must be written out: its file is read before the test runs, not from a variable");
}

// pause's words: one duration.
Result<Clock::duration> pauseWords(const commandRow& row, const Words& words) {
  if (words.size() != 1) return misused(row, "it takes one time, such as 500ms or 2s");
  auto d = parseDuration(words[0]);
  if (!d || d->count() < 0) return misused(row, fmt::format("it takes a time such as 500ms, 2s or 1m, not {}", quote(words[0])));
  return std::chrono::duration_cast<Clock::duration>(*d);
}

// The words of one of the runner's own steps as its row allows them
// (options and their values), or why not; those of a shell step are its
// line's, read by parseExec and parseStart.
Result<Words> ownWords(const commandRow& row, const Words& words) {
  bool help = false;
  auto checked = checkWords(row, words, help);
  if (!checked) return checked;
  if (help) return misused(row, "--help is the command line's (vorn help " + std::string(row.word) + ")");
  if (!checked->empty() && checked->front() == "--") checked->erase(checked->begin());
  return checked;
}

// Whether a step hands its line to the shell, which expands the line's
// references itself.
bool handsToShell(std::string_view verb) { return verb == "exec" || verb == "start"; }

// The step's line as it runs: its references in place, but for a line that
// the shell reads, which gets the test's variables in its environment. A
// shell line must be written out: a variable's value never becomes one.
Result<std::string> stepText(const std::string& line, const testVars& vars) {
  std::string written = parseLine(line).verb;
  if (handsToShell(written)) return line;
  std::string text = expandVars(line, vars);
  if (std::string verb = parseLine(text).verb; handsToShell(verb))
    return fail(fmt::format("{} must be written out: what a variable holds never becomes a shell line", verb));
  return text;
}

// The words of a step whose code is the page's JavaScript (js, assert js):
// the words before the code as they were read, then "--" and the rest of
// the line as written, quotes and backslashes and all, as exec hands its
// line to the shell. Other steps' words as they are.
Words codeAsWritten(const commandRow& row, const std::string& line, const Words& args) {
  bool isAssert = row.step == testStep::assert;
  if (row.word != "js" && !isAssert) return args;
  size_t i = 0;
  bool kind = !isAssert;  // the kind word came (assert js), or none is wanted
  while (i < args.size()) {
    const std::string& w = args[i];
    if (w == "--") {
      if (!kind) return args;
      i++;
      break;
    }
    if (optionLike(w)) {
      i += takesValue(row, w) ? 2 : 1;
      continue;
    }
    if (kind) break;
    if (w != "js") return args;
    kind = true;
    i++;
  }
  if (!kind || i > args.size()) return args;
  std::string code = textAfterWords(line, 1 + i);
  if (code.empty()) return args;
  Words out;
  for (size_t k = 0; k < i; k++)
    if (args[k] != "--") out.push_back(args[k]);
  out.push_back("--");
  out.push_back(std::move(code));
  return out;
}

// While a step runs that does not use the page (a shell line, a server's
// start, a pause), the test's attachment is still read: a frame that the
// page started as the last command ended waits until its attachment is
// read, and must not wait for this step to end (a command of another
// process would find it stopped).
class keepReading {
 public:
  explicit keepReading(keptAttachment& kept) {
    if (!kept.page || !kept.browser.conn) return;
    devtools::Connection* conn = kept.browser.conn.get();
    reader_ = std::jthread([conn](std::stop_token stop) {
      // Nothing is waited for: reading is what lets the frames go on. A
      // connection that has gone has nothing more to read.
      while (!stop.stop_requested()) {
        auto r = conn->waitEvent("vorn.none", "", {}, after(keepReadingSlice));
        if (!r && r.error().kind != ErrorKind::deadline) return;
      }
    });
  }

 private:
  std::jthread reader_;
};

// A step by its row: the runner's own, or a command that is a step too,
// run as the command line runs it.
Result<void> runStep(testState& t, StepLookup steps, const std::string& verb, const Words& args,
                     const std::string& line) {
  stepOf step = steps ? steps(verb) : stepOf{};
  if (!step.row) return failUsage("unknown command: " + verb);
  const commandRow& row = *step.row;
  switch (row.step) {
    case testStep::exec: {
      keepReading reading(t.kept);
      return execShell(row, line, t.vars, t.opts.fileDir);
    }
    case testStep::start: {
      keepReading reading(t.kept);
      return execStart(row, line, t.vars, t.opts.fileDir);
    }
    case testStep::assert: return execAssert(t.opts, codeAsWritten(row, line, args));
    case testStep::command:
      // Every command step acts on the test's browser; the hint that a
      // command line gives (which port to open) means nothing here.
      if (!t.started && t.opts.port == 0)
        return fail("this step needs the test's browser, and no open step came before it");
      return step.run(t.opts, codeAsWritten(row, line, args));
    case testStep::none: return failUsage("unknown command: " + verb);
    case testStep::include: return includeWrittenOut();
    default: break;
  }
  auto words = ownWords(row, args);
  if (!words) return std::unexpected(words.error());
  switch (row.step) {
    case testStep::open:
      if (auto r = openWords(row, *words); !r) return r;
      return openStep(t, *words);
    case testStep::pause: {
      auto d = pauseWords(row, *words);
      if (!d) return std::unexpected(d.error());
      keepReading reading(t.kept);
      if (d->count() > 0) pauseFor(*d);
      return {};
    }
    case testStep::use: {
      auto state = useWords(row, *words, t.opts.fileDir);
      if (!state) return std::unexpected(state.error());
      // Before open, the browser starts with it; after, it goes in now.
      if (!t.started) {
        t.state = std::move(*state);
        return {};
      }
      return loadTestState(t, **state);
    }
    default: return execFreeport(*words, t.vars);
  }
}

// A failure as a test reports it: without the hint that the command line
// gives ("Run: vorn --port N open"), which names a port of the test's own
// and a command that a test does not run.
Error withoutCommandLineHint(Error e) {
  e.hint.clear();
  return e;
}

// The page's errors for a result; a failure to read them counts as none.
std::vector<std::string> errorsOrNone(testState& t) {
  auto errs = pageErrors(t.opts, t.started);
  return errs ? std::move(*errs) : std::vector<std::string>();
}

// The line without its leading verb word, trimmed.
std::string afterVerb(const std::string& line, std::string_view word) {
  return trimUnicodeSpace(line.starts_with(word) ? std::string_view(line).substr(word.size()) : line);
}

// The most output that an exec step keeps.
constexpr size_t execOutputLimit = 16 << 20;

// Reads everything from fd until every writer has closed it, or until more
// than limit bytes came (then false, with what came so far).
bool readAll(int fd, std::string& out, size_t limit) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (out.size() + static_cast<size_t>(n) > limit) return false;
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return true;
    }
  }
}

// "tests/e2e/signin.vorn" failing at line 12: "tests_e2e_signin.vorn-12".
std::string artifactName(const std::string& file, int64_t line) {
  std::string name;
  for (char c : file) name += c == '/' ? '_' : c;
  size_t keep = name.find_first_not_of("._");
  name = keep == std::string::npos ? "test" : name.substr(keep);
  return fmt::format("{}-{}", name, line > 0 ? std::to_string(line) : std::string("end"));
}

// The tab in use in the browser that where names (a port, or an address),
// as a PNG and its address, and its accessibility tree when asked. Bounded,
// and never more than a note: the test's result stays what it was.
Result<failureView> captureFailure(const cliOptions& where, bool withTree) {
  Deadline deadline = after(artifactTimeout);
  auto c = connect(where);
  if (!c) return std::unexpected(c.error());
  auto image = captureWindow(*c->page, "png", deadline);
  if (!image) return std::unexpected(image.error());
  failureView view{std::move(*image), {}, {}};
  if (auto url = targetURL(c->browser, c->page->targetId(), deadline)) view.url = *url;
  if (withTree)
    if (auto tree = getAccessibilityTree(*c->page, false)) view.snapshot = std::move(*tree);
  return view;
}

// The picture and address of a failure, in dir under name: the path of the
// image, or "failed: " and why.
std::string saveFailureScreenshot(const failureView& view, const std::string& dir, const std::string& name) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string png = joinPath(dir, name + ".png");
  // The folder may be shared: a link or a named pipe planted at the name is
  // replaced, never written through.
  if (auto w = replaceFileSafely(png, view.png); !w) return "failed: " + firstLine(w.error().text);
  if (!view.url.empty()) (void)replaceFileSafely(joinPath(dir, name + ".txt"), view.url + "\n");
  return png;
}

}  // namespace

workerBrowser::workerBrowser() = default;
workerBrowser::~workerBrowser() = default;

std::vector<reportCase> inFileOrder(const std::vector<testResult>& results,
                                    const std::vector<const vornTest*>& cutOff) {
  std::vector<reportCase> cases;
  for (const auto& r : results) cases.emplace_back(r.test, &r);
  for (const auto* t : cutOff) cases.emplace_back(t, nullptr);
  std::sort(cases.begin(), cases.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return cases;
}

Result<void> checkStep(StepLookup steps, const std::string& line) {
  auto [verb, args] = parseLine(line);
  stepOf step = steps ? steps(verb) : stepOf{};
  if (!step.row) return failUsage("unknown command: " + verb);
  const commandRow& row = *step.row;
  cliOptions opts;
  opts.checkOnly = true;
  Result<void> r;
  switch (row.step) {
    case testStep::exec:
      if (auto e = parseExec(row, line, {}); !e) return std::unexpected(e.error());
      return {};
    case testStep::start:
      if (auto s = parseStart(row, line, {}); !s) return std::unexpected(s.error());
      return {};
    case testStep::assert: r = execAssert(opts, codeAsWritten(row, line, args)); break;
    case testStep::command: r = step.run(opts, codeAsWritten(row, line, args)); break;
    case testStep::none: return failUsage("unknown command: " + verb);
    case testStep::include: return includeWrittenOut();
    default: {
      auto words = ownWords(row, args);
      if (!words) return std::unexpected(words.error());
      if (row.step == testStep::open) return openWords(row, *words);
      if (row.step == testStep::use) return checkUseWords(row, *words);
      if (row.step == testStep::pause)
        if (auto d = pauseWords(row, *words); !d) return std::unexpected(d.error());
      return {};
    }
  }
  if (!r && r.error().kind == ErrorKind::checkedOnly) return {};
  return r;
}

void workerBrowser::end() {
  process = 0;
  conn.reset();
  unanswered.clear();
  if (opts.chromePID != 0) runChildren().end(static_cast<pid_t>(opts.chromePID));
  if (opts.port != 0) forgetTab(opts.port);
  if (!opts.profileDir.empty()) removeTree(opts.profileDir);
  opts.chromePID = 0;
  opts.port = 0;
}

std::string runDownloads(const testOptions& options) {
  if (!options.artifactsDir.empty()) return joinPath(options.artifactsDir, "downloads");
  return joinPath(options.runDir.empty() ? tempDir() : options.runDir, "downloads");
}

testResult runTest(const testOptions& options, const vornTest& test, StepLookup steps,
                   workerBrowser* browser) {
  auto start = Clock::now();
  testState t;
  t.browser = browser;
  t.opts.kept = &t.kept;
  t.opts.notices = &t.notices;
  t.grid = options.grid;
  // The port is the browser's choice, known once it has started. A test
  // with a browser of its own keeps its profile in the run's folder.
  t.opts.port = 0;
  if (!browser)
    t.opts.profileDir = joinPath(options.runDir.empty() ? tempDir() : options.runDir,
                                 fmt::format("browser-{}", nextProfile.fetch_add(1)));
  t.state = options.state;
  t.emulate = options.emulate;
  t.opts.headless = options.headless;
  t.opts.downloadsDir = absolutePath(runDownloads(options)).value_or(runDownloads(options));
  t.opts.baseURL = options.baseURL;
  t.opts.browserTimeout = options.browserTimeout;
  t.opts.browserTimeoutText = options.browserTimeoutText;
  t.opts.workers = 0;
  t.opts.portGiven = true;
  testResult result;
  result.test = &test;

  // Everything this test's thread starts (its browser, its shell commands)
  // belongs to its token, and goes on every way out of the test: an
  // exception included, and also a browser whose open failed after the
  // launch.
  cancelToken token;
  cancelScope scope(&token);
  struct cleanup {
    cancelToken& token;
    testState& t;
    ~cleanup() {
      std::string browserKey = t.kept.key;
      t.kept.clear();
      endOnGrid(t);
      runChildren().endOwnedBy(&token);
      // What the test's holders kept laid on its tabs ends with them.
      if (!browserKey.empty()) forgetHeldTabs(browserKey);
      closeContext(t);
      // A browser of the test's own: its profile and temporary files, and
      // the tab that the commands remembered on its port.
      if (t.opts.chromePID != 0) {
        removeTree(t.opts.profileDir);
        if (t.opts.port != 0) forgetTab(t.opts.port);
      }
    }
  } guard{token, t};

  std::atomic<int64_t> running{0};        // the line of the step under way
  std::atomic<bool> hadBrowser{false};    // a browser was there to show the failure
  std::mutex artifactMutex;
  std::optional<std::string> artifact;    // what the failure's screenshot line says
  bool captured = false;                  // the failure's page was looked at (once)
  auto saveArtifact = [&](int64_t line) {
    if ((options.artifactsDir.empty() && !options.keepFailureView) || !hadBrowser) return;
    std::lock_guard lock(artifactMutex);
    if (captured) return;
    captured = true;
    auto view = captureFailure(t.where(), options.keepFailureView);
    if (!options.artifactsDir.empty())
      artifact = view ? saveFailureScreenshot(*view, options.artifactsDir, artifactName(test.file, line))
                      : "failed: " + firstLine(view.error().text);
    if (!options.keepFailureView) return;
    if (view)
      result.view = std::move(*view);
    else
      result.viewError = firstLine(view.error().text);
  };

  // A test past its time limit: the screenshot first, while the browser is
  // there, then every wait of the test ends and its processes with it, so
  // that the step under way returns at once.
  std::jthread watchdog;
  if (options.timeLimit)
    watchdog = std::jthread([&, limit = *options.timeLimit](std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any wake;
      std::unique_lock lock(m);
      if (wake.wait_until(lock, stop, start + limit, [] { return false; }) || stop.stop_requested()) return;
      saveArtifact(running);
      token.cancel();
      runChildren().endOwnedBy(&token);
      // A shared browser goes too (its whole group): the step under way may
      // wait on the page as long as the page's script runs. The next test
      // gets a new one.
      if (t.browser)
        if (int64_t pid = t.browser->process; pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    });
  auto timedOut = [&](int64_t line) {
    result.err = Error{"test timed out after " + options.timeLimitText};
    result.line = line;
    result.pageErrs.clear();
  };

  // One step: its line with the test's variables in place, run, and
  // recorded. A line of another file says where it was written.
  auto runLine = [&](const vornLine& line) -> Result<void> {
    running = line.num;
    t.opts.fileDir = lineFolder(test, line);
    auto text = stepText(line.text, t.vars);
    auto [verb, args] = parseLine(text ? *text : std::string());
    auto stepStart = Clock::now();
    auto r = text ? runStep(t, steps, verb, args, *text) : Result<void>(std::unexpected(text.error()));
    result.steps.push_back({line.num, Clock::now() - stepStart, r.has_value() && !token.cancelled()});
    if (t.started || t.opts.chromePID != 0) hadBrowser = true;
    if (!r && !line.via.empty()) r.error().text = writtenAt(line) + r.error().text;
    return r;
  };

  bool decided = false;
  for (const auto* part : {&test.setup, &test.lines}) {
    for (const auto& line : *part) {
      if (token.cancelled()) {
        timedOut(line.num);
        decided = true;
        break;
      }
      auto r = runLine(line);
      if (token.cancelled()) {
        timedOut(line.num);
        decided = true;
        break;
      }
      if (!r) {
        result.pageErrs = errorsOrNone(t);
        result.err = withoutCommandLineHint(r.error());
        result.line = line.num;
        decided = true;
        break;
      }
    }
    if (decided) break;
  }
  if (!decided) {
    running = 0;
    auto errs = pageErrors(t.opts, t.started);
    if (token.cancelled()) {
      timedOut(0);
    } else if (!errs) {
      result.err = errs.error();
    } else if (!errs->empty()) {
      result.err = Error{fmt::format("the page reported {} error(s)", errs->size())};
      result.pageErrs = std::move(*errs);
    } else {
      result.passed = true;
    }
  }
  // The folder's teardown runs after a failure too. Its own failure fails
  // a test that passed; after a failure it is a note, and the test's own
  // stays the failure.
  for (const auto& line : test.teardown) {
    if (token.cancelled()) break;
    auto r = runLine(line);
    if (token.cancelled()) {
      if (result.passed) {
        result.passed = false;
        timedOut(0);
      }
      break;
    }
    if (r) continue;
    if (result.passed) {
      result.passed = false;
      result.err = withoutCommandLineHint(r.error());
      result.line = 0;
    } else {
      t.notices.push_back("the teardown failed too: " + r.error().text);
    }
    break;
  }
  result.duration = Clock::now() - start;
  result.notices = t.notices;
  if (watchdog.joinable()) {
    watchdog.request_stop();
    watchdog.join();
  }
  if (!result.passed) {
    if (!token.cancelled()) saveArtifact(result.line);
    std::lock_guard lock(artifactMutex);
    if (artifact) result.artifact = *artifact;
  }
  return result;
}

namespace {

// The options that lead a shell step's line, each checked against the
// step's row as every step's words are (their values with the test's
// variables in place), and the rest of the line, which is the shell's as
// written. "--" ends the options.
struct shellLine {
  std::map<std::string, std::string> options;
  std::string rest;
};

Result<shellLine> readShellLine(const commandRow& row, std::string_view line, const testVars& vars) {
  shellLine out;
  std::string text = afterVerb(std::string(line), row.word);
  auto next = [&] {
    size_t end = text.find(' ');
    std::string word = text.substr(0, end);
    text = end == std::string::npos ? std::string() : trimUnicodeSpace(std::string_view(text).substr(end));
    return word;
  };
  while (text.starts_with('-') && optionLike(text.substr(0, text.find(' ')))) {
    std::string word = next();
    if (word == "--") break;
    Words words{word};
    std::string name = word.substr(0, word.find('='));
    if (name == word && takesValue(row, name) && !text.empty()) words.push_back(expandVars(next(), vars));
    else if (name != word) words[0] = name + "=" + expandVars(word.substr(name.size() + 1), vars);
    bool help = false;
    auto checked = checkWords(row, words, help);
    if (!checked) return std::unexpected(checked.error());
    if (help || checked->size() != 2) return misused(row, "--help is the command line's (vorn help " + std::string(row.word) + ")");
    out.options[(*checked)[0]] = (*checked)[1];
  }
  out.rest = std::move(text);
  return out;
}

}  // namespace

Result<execRequest> parseExec(const commandRow& row, const std::string& line, const testVars& vars) {
  auto read = readShellLine(row, line, vars);
  if (!read) return std::unexpected(read.error());
  if (read->rest.empty()) return misused(row, "it needs a shell line to run");
  std::string name = read->options.contains("--as") ? read->options["--as"] : "result";
  return execRequest{std::move(name), shellText(read->rest)};
}

Result<void> execShell(const commandRow& row, const std::string& line, testVars& vars, const std::string& dir) {
  auto request = parseExec(row, line, vars);
  if (!request) return std::unexpected(request.error());
  const auto& [name, text] = *request;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(fmt::format("exec failed: {}", std::strerror(errno)));
  // The test's variables, VORN_PORT and VORN_CDP among them: a vorn command
  // that the shell runs reaches the test's browser without --port (or
  // --cdp, on a grid).
  std::vector<std::string> env = shellEnvironment(vars);
  auto pid = runChildren().spawn(
      [&] { return spawnProcess("sh", {"-c", text}, {.output = fds[1], .ownGroup = true, .env = env, .dir = dir}); }, true);
  ::close(fds[1]);
  if (!pid) {
    ::close(fds[0]);
    return wrap("exec failed", pid.error());
  }
  std::string output;
  bool whole = readAll(fds[0], output, execOutputLimit);
  ::close(fds[0]);
  // A command that writes without end is stopped at the limit.
  if (!whole) ::kill(-*pid, SIGKILL);
  // The shell has ended (or let go of its output): what it left running in
  // its group (a command sent to the background) ends with the step. The
  // shell is waited for without reaping it first, so that its number still
  // names its group when the group is killed.
  siginfo_t info{};
  int waited = 0;
  while ((waited = ::waitid(P_PID, static_cast<id_t>(*pid), &info, WEXITED | WNOWAIT)) != 0 && errno == EINTR) {
  }
  if (waited == 0) ::kill(-*pid, SIGKILL);
  runChildren().forget(*pid);
  int status = 0;
  bool ours = waited == 0 && reap(*pid, &status);
  // Reaped by someone else: the test was stopped and its processes ended.
  if (!ours) return fail("exec failed: the command was ended");
  if (!whole) return fail("exec failed: the command wrote more than 16 MiB; an exec step keeps at most that much");
  output = trimUnicodeSpace(output);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    vars[name] = output;
    return {};
  }
  if (output.empty()) return fail("exec failed: " + exitReason(status));
  return fail(fmt::format("exec failed: {}\n{}", exitReason(status), output));
}

Result<startRequest> parseStart(const commandRow& row, const std::string& line, const testVars& vars) {
  auto read = readShellLine(row, line, vars);
  if (!read) return std::unexpected(read.error());
  startRequest request;
  if (auto t = read->options.find("--timeout"); t != read->options.end()) {
    request.timeoutText = t->second;
    // Its kind was checked with the words: a time, 0 or more.
    request.timeout = std::chrono::duration_cast<Clock::duration>(*parseDuration(t->second));
  }
  const std::string& text = read->rest;
  size_t space = text.find(' ');
  if (!text.starts_with(':') || space == std::string::npos)
    return misused(row, "it needs :PORT and the shell line that starts the server");
  std::string portText = expandVars(text.substr(1, space - 1), vars);
  auto port = parseInt(portText);
  if (!port || *port < 1 || *port > 65535) return misused(row, fmt::format("the port is 1 to 65535, not {}", quote(portText)));
  request.port = *port;
  request.command = shellText(trimUnicodeSpace(text.substr(space + 1)));
  if (request.command.empty()) return misused(row, "it needs :PORT and the shell line that starts the server");
  return request;
}

Result<void> execStart(const commandRow& row, const std::string& line, const testVars& vars,
                       const std::string& dir) {
  auto request = parseStart(row, line, vars);
  if (!request) return std::unexpected(request.error());
  const auto& [port, cmd, timeout, timeoutText] = *request;

  auto& reg = startedServers();
  std::unique_lock lock(reg.mutex);
  if (reg.ports.contains(port)) {
    lock.unlock();
    return waitForPort(port, timeout, timeoutText);
  }
  if (isPortOpen(port))
    return fail(fmt::format(
        "start: something is already listening on port {} and this run did not start it \u2014 kill it first, "
        "or the tests run against whatever that is",
        port));
  // A group of its own: sh may keep running as the server's parent, and
  // ending the group ends the server with it.
  auto pid = runChildren().spawn(
      [&] { return spawnProcess("sh", {"-c", cmd}, {.ownGroup = true, .env = shellEnvironment(vars), .dir = dir}); }, true, true);
  if (!pid) return fail(fmt::format("start: failed to run {}: {}", quote(cmd), pid.error().text));
  reg.ports.insert(port);
  lock.unlock();

  auto ready = waitForPort(port, timeout, timeoutText);
  if (!ready) ::kill(-*pid, SIGKILL);  // reaped with the others after the last test
  return ready;
}

Result<void> waitForPort(int64_t port, Clock::duration timeout, const std::string& timeoutText) {
  // Any answer at all, whatever its status, means the server is up.
  return poll(after(timeout), serverProbeInterval, [&]() -> Result<void> {
    if (devtools::httpGet(loopbackHost, port, "/", after(serverProbeTimeout))) return {};
    return fail(fmt::format("start: port {} not ready after {}", port, timeoutText), ErrorKind::notFoundYet);
  });
}

Result<void> execFreeport(const Words& words, testVars& vars) {
  auto port = freePort();
  if (!port) return std::unexpected(port.error());
  vars[words.empty() ? std::string("result") : words[0]] = std::to_string(*port);
  return {};
}

void stopStartedServers() {
  std::lock_guard lock(startedServers().mutex);
  runChildren().endShared();
}

std::string formatDur(Clock::duration d) {
  using namespace std::chrono;
  if (d < seconds(1)) return fmt::format("{}ms", duration_cast<milliseconds>(d).count());
  auto ns = duration_cast<nanoseconds>(d).count();
  double secs = static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
  return fmt::format("{:.1f}s", secs);
}
