// The dialogs of one tab: how the tab answers alert, confirm and prompt,
// and what its pages asked. Both are the tab's own, whatever site it shows,
// and both are kept where the page's scripts cannot reach them: the answer
// in a closure of the capture script (which takes orders only with the
// tab's key), what was asked there too and, while a command is attached,
// told to us through a binding and kept here, so that it outlives the
// document that asked.
#pragma once

#include <boost/json/value.hpp>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "devtools/client.h"

class PageHandle;

// The name of the binding through which the capture script tells of each
// dialog while a command is attached.
inline constexpr const char* dialogBindingName = "__vornHeard";

// One question a page asked, and the answer it got.
struct askedDialog {
  std::string document;  // the asking document's id, made by the capture script
  int64_t seq = 0;       // its place among that document's questions
  double at = 0;         // when, in milliseconds since the epoch
  std::string kind;      // alert, confirm, prompt or beforeunload
  std::string message;
  std::string answer;    // dismissed, accepted, the prompt's answer, leave or stay
  std::string frame;     // the asking frame's address; empty for the tab's own document
};

class dialogBook {
 public:
  // The key that the capture scripts of this tab take orders with: a secret
  // shared with nobody but them.
  std::string key;
  bool accept = false;  // dismiss unless told otherwise
  std::string text;     // the answer to a prompt when accepting; empty: its default
  // Whether a dialog command set the answer: a question before unloading is
  // answered leave until one says dismiss.
  bool said = false;
  bool stays() const { return said && !accept; }
  // What the tab's documents asked while a command was attached, oldest
  // first, at most limit.
  std::vector<askedDialog> asked;
  static constexpr size_t limit = 100;
  // Where it is kept between commands; empty for a test's, which lives as
  // long as the test.
  std::string file;

  // A book for a tab that has none yet: dismiss, and a new key.
  static dialogBook fresh();

  // Takes a question that a capture script told through the binding, if
  // e is one from tab or one of its frames and carries the key; and answers
  // a native dialog (one that no capture script took: the browser reports
  // it) by the tab's answer, taking it too. What is taken is written to the
  // file at once.
  void hear(const devtools::Event& e, const PageHandle& tab);
  // Writes the book to its file, if it has one. Fails with "failed to
  // write PATH: ...".
  Result<void> save() const;
  // Adds a question, unless it is known already (by document and place).
  bool add(askedDialog d);
};

// The book of a tab outside a test: kept in a file of our own per browser
// (endpoint key) and tab, made fresh when there is none.
std::shared_ptr<dialogBook> loadDialogBook(const std::string& endpoint, const std::string& targetId);
// Gives the book of tab from to tab to (which takes from's place).
void moveDialogBook(const std::string& endpoint, const std::string& from, const std::string& to);
// Removes the files of one tab, or of every tab of the browser (targetId empty).
void forgetDialogBooks(const std::string& endpoint, const std::string& targetId = {});

// The questions of book, oldest first, as the dialog command lists them:
// [kind, message, answer] rows, a frame's with its address as a fourth field.
boost::json::value dialogRecords(const dialogBook& book);
