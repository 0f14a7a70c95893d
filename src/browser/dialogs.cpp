/*
 * Keeps one tab's dialog answer and its log of asked questions, and carries both from one command
 * to the next in a JSON file. loadDialogBook reads that file, or starts a fresh book and writes it
 * at once. While a command runs, hear takes the browser's events, answers native dialogs itself
 * and passes each question through add, saving whatever add accepts. The key ties the book to the
 * capture scripts: a payload from the page counts only when it carries the key.
 */
#include "browser/dialogs.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <dirent.h>
#include <fmt/format.h>
#include <openssl/rand.h>
#include <unistd.h>

#include "base/files.h"
#include "base/json_text.h"
#include "browser/frames.h"
#include "browser/page.h"

namespace json = boost::json;

namespace {

// Writes 16 random bytes as two hex digits each, so a key has 32 characters, the length
// loadDialogBook asks for. When the generator fails the key is empty, and hear then takes nothing
// through the binding.
std::string newKey() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// Names that can stand in a file name as they are: target ids and endpoint
// keys are letters, digits and dashes.
bool plainName(std::string_view s) {
  // Slashes and dots fail, so a name cannot lead out of tempDir(). The cast is needed because
  // std::isalnum is undefined for a negative char.
  return !s.empty() && s.size() <= 128 &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

std::string filePrefix(const std::string& endpoint) { return fmt::format("vorn-{}-", endpoint); }
constexpr std::string_view fileSuffix = ".dialogs";

// Callers check both names with plainName first. Endpoint 9222 and target A1 give
// vorn-9222-A1.dialogs in tempDir().
std::string bookPath(const std::string& endpoint, const std::string& targetId) {
  return joinPath(tempDir(), filePrefix(endpoint) + targetId + std::string(fileSuffix));
}

int64_t wholeField(const json::object& o, std::string_view key) {
  return static_cast<int64_t>(numberField(o, key));
}

// The order must match the positions fromRow reads. The frame comes last because a row from the
// capture script ends before it.
json::array row(const askedDialog& d) {
  return {json::value(d.document), d.seq, d.at, json::value(d.kind), json::value(d.message), json::value(d.answer),
          json::value(d.frame)};
}

// A row as the capture script and the file hold it: [document, seq, at,
// kind, message, answer] and, in the file, the frame.
std::optional<askedDialog> fromRow(const json::value& v, const std::string& frame) {
  auto* a = v.if_array();
  if (!a || a->size() < 6) return std::nullopt;
  // A field of the wrong type becomes an empty text or 0; only a value that is no array, or one
  // with fewer than six fields, loses the whole row.
  auto text = [&](size_t i) { return (*a)[i].is_string() ? std::string((*a)[i].as_string()) : std::string(); };
  auto number = [&](size_t i) { return (*a)[i].is_number() ? (*a)[i].to_number<double>() : 0.0; };
  askedDialog d{text(0), static_cast<int64_t>(number(1)), number(2), text(3), text(4), text(5), frame};
  if (a->size() > 6) d.frame = text(6);
  return d;
}

}  // namespace

// The new book has no file yet, so save does nothing until the caller sets one.
dialogBook dialogBook::fresh() {
  dialogBook b;
  b.key = newKey();
  return b;
}

bool dialogBook::add(askedDialog d) {
  // The same question can come twice, since installCapture has a document tell again what was
  // asked there. The result lets callers write the file only when something changed.
  for (const auto& known : asked)
    if (known.document == d.document && known.seq == d.seq) return false;
  asked.push_back(std::move(d));
  // The 101st question pushes out the one that was added first.
  if (asked.size() > limit) asked.erase(asked.begin());
  return true;
}

namespace {

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void dialogBook::hear(const devtools::Event& e, const PageHandle& tab) {
  bool native = e.method == "Page.javascriptDialogOpening";
  if (!native && e.method != "Runtime.bindingCalled") return;
  if (!sessionOfTab(tab, e.sessionId)) return;
  // A frame in another process has a session of its own; a frame in the tab's process shares the
  // session and differs only by its frame id, so both are compared below.
  bool ownSession = e.sessionId == tab.sessionId();
  if (native) {
    // A question before unloading is the capture script's, or answered
    // stay where it was not (answerUnloadQuestion).
    std::string kind = stringField(e.params, "type");
    if (kind == "beforeunload") return;
    std::string answer = "dismissed";
    // An alert offers no choice: it is closed with accept false and recorded as dismissed even
    // when the tab accepts.
    json::object params{{"accept", accept && kind != "alert"}};
    if (accept && kind == "confirm") answer = "accepted";
    if (accept && kind == "prompt") {
      // Without a set text the page's own default is the answer. It is sent explicitly, so that
      // the record and the page get the same string.
      answer = text.empty() ? stringField(e.params, "defaultPrompt") : text;
      params["promptText"] = answer;
    }
    (void)tab.conn().send("Page.handleJavaScriptDialog", std::move(params), e.sessionId);
    // The browser's report names no document: each is one of its own.
    askedDialog d{{}, 0, nowMs(), kind, stringField(e.params, "message"), answer, {}};
    // seq is 0 for all native dialogs, and add compares only document and seq, so the time and the
    // count go into the id to keep a second dialog from passing for a repeat.
    d.document = fmt::format("browser-{}-{}", d.at, asked.size());
    if (!ownSession || stringField(e.params, "frameId") != tab.frameId()) d.frame = stringField(e.params, "url");
    if (add(std::move(d))) (void)save();
    return;
  }
  if (stringField(e.params, "name") != dialogBindingName || key.empty()) return;
  // Anybody in the page may call the binding: only what carries the key is
  // the capture script's.
  boost::system::error_code ec;
  json::value told = parseJsonText(stringField(e.params, "payload"), ec);
  auto* o = told.if_object();
  if (ec || !o || stringField(*o, "key") != key) return;
  askedDialog d{stringField(*o, "document"), wholeField(*o, "seq"), numberField(*o, "at"), stringField(*o, "kind"),
                stringField(*o, "message"), stringField(*o, "answer"), {}};
  auto* top = o->if_contains("top");
  // Unless top is plainly true the question counts as a frame's and keeps its address.
  if (!(top && top->is_bool() && top->as_bool())) d.frame = stringField(*o, "url");
  if (add(std::move(d))) (void)save();
}

Result<void> dialogBook::save() const {
  // A book without a file counts as saved.
  if (file.empty()) return {};
  json::array list;
  for (const auto& d : asked) list.push_back(row(d));
  json::object o{{"key", key}, {"accept", accept}, {"text", text}, {"said", said}, {"asked", std::move(list)}};
  // The key is the tab's: nobody else on the machine reads it.
  return replaceFileSafely(file, json::serialize(o), 0600);
}

std::shared_ptr<dialogBook> loadDialogBook(const std::string& endpoint, const std::string& targetId) {
  auto book = std::make_shared<dialogBook>();
  if (plainName(endpoint) && plainName(targetId))
    if (auto text = readOwnFile(bookPath(endpoint, targetId), 1 << 20)) {
      boost::system::error_code ec;
      json::value v = parseJsonText(*text, ec);
      if (auto* o = v.if_object(); !ec && o) {
        book->key = stringField(*o, "key");
        auto* accept = o->if_contains("accept");
        book->accept = accept && accept->is_bool() && accept->as_bool();
        book->text = stringField(*o, "text");
        auto* said = o->if_contains("said");
        book->said = said && said->is_bool() && said->as_bool();
        if (auto* asked = o->if_contains("asked"); asked && asked->is_array())
          for (const auto& r : asked->as_array())
            if (auto d = fromRow(r, {})) book->add(std::move(*d));
      }
    }
  // A key that is too short discards the whole book, with any answer and questions read from the
  // file.
  bool made = book->key.size() < 32;
  if (made) *book = dialogBook::fresh();
  // Set only now, because the assignment from fresh() clears the path. If either name is not plain
  // the path stays empty and the book lives in memory only.
  if (plainName(endpoint) && plainName(targetId)) book->file = bookPath(endpoint, targetId);
  // The documents that this command reaches take the key: later commands
  // need it too.
  if (made) (void)book->save();
  return book;
}

void moveDialogBook(const std::string& endpoint, const std::string& from, const std::string& to) {
  // The rename replaces a book that the target tab already has. Its failure is ignored, as when
  // the first tab has no file.
  if (plainName(endpoint) && plainName(from) && plainName(to))
    (void)::rename(bookPath(endpoint, from).c_str(), bookPath(endpoint, to).c_str());
}

void forgetDialogBooks(const std::string& endpoint, const std::string& targetId) {
  if (!plainName(endpoint)) return;
  if (!targetId.empty()) {
    if (plainName(targetId)) ::unlink(bookPath(endpoint, targetId).c_str());
    return;
  }
  std::string prefix = filePrefix(endpoint);
  DIR* dir = ::opendir(tempDir().c_str());
  if (!dir) return;
  // The names are gathered first and removed after closedir, so the folder is not changed while it
  // is being read.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.starts_with(prefix) && name.ends_with(fileSuffix)) names.emplace_back(name);
  }
  ::closedir(dir);
  for (const auto& name : names) ::unlink(joinPath(tempDir(), name).c_str());
}

json::value dialogRecords(const dialogBook& book) {
  std::vector<askedDialog> all = book.asked;
  // Sorts a copy, since the order in book.asked decides what add drops next. Questions with equal
  // times keep the order in which they were added.
  std::stable_sort(all.begin(), all.end(), [](const askedDialog& a, const askedDialog& b) { return a.at < b.at; });
  json::array out;
  for (const auto& d : all) {
    json::array r{json::value(d.kind), json::value(d.message), json::value(d.answer)};
    if (!d.frame.empty()) r.push_back(json::value(d.frame));
    out.push_back(std::move(r));
  }
  return out;
}
