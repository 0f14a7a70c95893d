// styles: how one element is drawn, and why a person might not see it.
#include "base/deadline.h"
#include "base/options.h"
#include "base/words.h"
#include "browser/browser.h"
#include "browser/interact.h"
#include "browser/styles.h"
#include "page_scripts.h"

// Finds one element by the words given, runs a script on it in the page and prints the record that
// comes back; each failing step ends the command with its error before anything is printed.
Result<void> cmdStyles(cliOptions& opts, const Words& words) {
  if (words.empty()) return fail("usage: vorn styles [--css <sel>] [--id <id>] [text]");
  auto target = connectAndFind(opts, words);
  if (!target) return std::unexpected(target.error());
  auto r = target->element.call(styleRecordJs, after(connectTimeout));
  if (!r) return wrap("cannot inspect " + target->description, r.error());
  // Null when the script's answer is not a JSON object; otherwise it points into r, which must
  // outlive it.
  auto* record = r->if_object();
  if (!record) return fail("cannot read the computed style of " + target->description);
  printStyles(opts, *record);
  return {};
}
