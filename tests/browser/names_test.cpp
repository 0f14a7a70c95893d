// The scan that finds elements by name on large pages against the whole
// accessibility tree: on pages whose names come from everywhere names come
// from, both must choose the same element, find the same field, and agree
// whether a text is there. The pages are small, so each way is asked for
// explicitly.
#include <limits>

#include "base/text.h"
#include "browser/browser.h"
#include "browser/find.h"
#include "browser/presence.h"
#include "browser_env.h"

namespace {

using namespace std::chrono_literals;

constexpr int64_t alwaysScan = 0;
constexpr int64_t neverScan = std::numeric_limits<int64_t>::max();

// Where an element sits: the child indexes from the document down, through
// shadow roots. The browser's own inner parts of a text field (where the
// tree finds the text typed into it) count as the field: a page's script
// cannot reach them, and a press lands on the field all the same.
constexpr std::string_view placeJs = R"(function() {
  const parts = [];
  for (let n = this; n && n.parentNode; ) {
    const p = n.parentNode;
    if (p.nodeType === 11 && /^(INPUT|TEXTAREA)$/.test(p.host.nodeName)) {
      parts.length = 0;
      n = p.host;
      continue;
    }
    parts.unshift(n.nodeName + '[' + Array.prototype.indexOf.call(p.childNodes, n) + ']');
    if (p.nodeType === 11) parts.unshift('#shadow');
    n = p.nodeType === 11 ? p.host : p;
  }
  return parts.join('/');
})";

class NamesTest : public InProcessTabTest {
 protected:
  // One try of lookup: the place of what it found, or "(none)".
  std::string placeOf(PageHandle& page, const elementLookup& lookup) {
    auto el = lookup.once(page, after(10s));
    if (!el) return retryable(el.error()) ? "(none)" : "error: " + el.error().text;
    auto place = el->call(placeJs, after(10s));
    if (!place || !place->is_string()) return "error: no place";
    return std::string(place->as_string());
  }
};

struct NamesCase {
  const char* page;
  std::vector<std::string> texts;   // looked up by text, asked of the tree as names and values
  std::vector<std::string> labels;  // looked up as field labels
};

TEST_F(NamesTest, TheScanChoosesWhatTheWholeTreeChooses) {
  const NamesCase cases[] = {
      {"content",
       {"Approve order 12", "approve", "Item 7 Delete item 7", "APPROVE ORDER", "Delete item 7", "Item 7", "Press Approve", "Archive all",
        "List entry one", "Close dialog", "Close", "Splitword", "Block parts", "More options", "Hidden inside",
        "Main menu", "Home", "Remember me", "Tab two", "Orders overview", "overview", "Content names",
        "nothing like it"},
       {"Remember"}},
      {"labels",
       {"Secret name", "Company logo", "Home page", "Settings", "Submit", "Send now", "Peru", "Country", "boxes",
        "Quantity", "Quantity 3 boxes", "Billing ZIP", "Looks fine", "Comment", "Delivery", "Notes box",
        "typed notes", "E-mail"},
       {"E-mail address", "e-mail", "Quantity", "Search the shop", "Phone", "Billing ZIP", "Billing", "Country",
        "Comment", "Street", "Notes box", "Delivery", "Nope", "Card number", "number", "Shipping date",
        "Avatar file", "Hue"}},
      {"generated", {"Urgent: fix the roof", "fix the roof", "Urgent", "Proceed", "Price 12 euros", "12 euros",
                     "Confirm"}, {}},
      {"shadow", {"Buy now", "buy", "Fresh bread", "Gift wrap", "Amount"}, {"Amount"}},
      {"letters", {"école", "Payment", "Sign in", "Save draft", "Save", "straße", "Lots of space", "Price (USD) [net]*",
                   "[net]"}, {}},
      {"hidden", {"About", "Team", "Export", "Import", "Print"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    openTab(server().url(std::string("/names/") + c.page + ".html"));
    auto connected = connect(opts_);
    ASSERT_TRUE(connected.has_value()) << connected.error().text;
    PageHandle& page = *connected->page;
    for (const auto& text : c.texts) {
      EXPECT_EQ(placeOf(page, byText(text, alwaysScan)), placeOf(page, byText(text, neverScan)))
          << "text " << text;
      auto tree = fetchAXTree(page, after(10s));
      ASSERT_TRUE(tree.has_value());
      for (bool values : {false, true}) {
        auto scanned = scanHolds(page, text, values, after(10s), alwaysScan);
        ASSERT_TRUE(scanned.has_value()) << text;
        EXPECT_EQ(*scanned, axTextHolds(*tree, lowerText(text), values))
            << (values ? "values " : "names ") << text;
      }
    }
    for (const auto& label : c.labels)
      EXPECT_EQ(placeOf(page, byLabel(label, alwaysScan)), placeOf(page, byLabel(label, neverScan)))
          << "label " << label;
  }
}

}  // namespace
