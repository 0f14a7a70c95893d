/*
 * Checks how records of a page's requests and dialogs become text for a reader. For requests,
 * networkRecords takes the raw answer, drops the browser's own icon request and yields a value of
 * the shape that networkReport lays out as a table with a verdict; describeStatus, formatBytes and
 * cutName are checked by themselves. For dialogs, a dialogBook takes binding events through hear,
 * or entries directly through add, and dialogReport prints what dialogRecords lists from it.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <boost/json/serialize.hpp>

#include "browser/dialogs.h"
#include "browser/page.h"
#include "browser/records.h"

namespace json = boost::json;

namespace {

// A number is cut to a whole one before it is judged: -0.5 becomes 0 and is BLOCKED, 399.9 becomes
// 399 and passes. From 400 up the text gains a mark and the status counts as failed, while -1 is
// unknown but not failed. Values too large are held at 9223372036854775807, the largest signed
// 64-bit integer.
TEST(DescribeStatus, VerdictByRange) {
  struct {
    const char* in;
    const char* text;
    bool failed;
  } cases[] = {
      {"-1", "?", false},
      {"-0.5", "BLOCKED", true},  // truncated toward zero
      {"0", "BLOCKED", true},
      {"1", "1", false},
      {"200", "200", false},
      {"304", "304", false},
      {"399.9", "399", false},
      {"400", "400 !", true},
      {"404", "404 !", true},
      {"503.2", "503 !", true},
      {"18446744073709551615", "9223372036854775807 !", true},
      {"1e300", "9223372036854775807 !", true},
      {"\"404\"", "BLOCKED", true},  // not a number counts as 0
      {"null", "BLOCKED", true},
      {"true", "BLOCKED", true},
  };
  for (const auto& c : cases) {
    statusVerdict v = describeStatus(json::parse(c.in));
    EXPECT_EQ(v.text, c.text) << c.in;
    EXPECT_EQ(v.failed, c.failed) << c.in;
  }
}

// The unit is chosen before rounding: 1048575 is still under 1048576, so it is divided by 1024 and
// printed as 1024.0KB. Below 1024, negatives included, whole bytes are printed, and what is not a
// number gives a question mark.
TEST(FormatBytes, UnitsFromBytesToMegabytes) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"0", "0B"},
      {"1023", "1023B"},
      {"1023.4", "1023B"},
      {"1024", "1.0KB"},
      {"1536", "1.5KB"},
      {"1048575", "1024.0KB"},
      {"1048576", "1.0MB"},
      {"5347737.6", "5.1MB"},
      {"-5", "-5B"},
      {"null", "?"},
      {"\"12\"", "?"},
      {"{}", "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatBytes(json::parse(c.in)), c.out) << c.in;
}

// Up to 80 bytes pass unchanged. A longer name is cut to at most 77 bytes, and the three dots
// bring it to 80 at most. After 76 letters, é would need bytes 77 and 78, so it is dropped whole.
TEST(CutName, KeepsWholeCharactersWithin77Bytes) {
  std::string a76(76, 'a'), a77(77, 'a');
  struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {std::string(80, 'x'), std::string(80, 'x')},
      {std::string(81, 'x'), std::string(77, 'x') + "..."},
      {a76 + "\u00e9" + "zzz", a76 + "..."},              // é would end at byte 78
      {a77 + "\u00e9" + "zz", a77 + "..."},
      {std::string(75, 'a') + "\u00e9" + "zzzz", std::string(75, 'a') + "\u00e9..."},  // ends at 77
      {std::string(75, 'a') + "\u20ac" + "zzzz", std::string(75, 'a') + "..."},       // 3 bytes
      {std::string(74, 'a') + "\U0001F600" + "zzz", std::string(74, 'a') + "..."},     // 4 bytes
      {std::string(73, 'a') + "\U0001F600" + "zzzz", std::string(73, 'a') + "\U0001F600..."},
      // Bytes that are not UTF-8 count one each.
      {std::string(90, '\xff'), std::string(77, '\xff') + "..."},
      {std::string(76, 'a') + "\xe2\x82" + std::string(5, 'z'), std::string(76, 'a') + "\xe2..."},
  };
  for (const auto& c : cases) EXPECT_EQ(cutName(c.in), c.out) << c.in;
}

// The heading counts the raw array: the list with a 7 in it says last 4, yet gives three rows. A
// total that is not a number gives no heading. Long cells such as 1234567ms push the row wider
// instead of being cut. Status -1 is not counted as failed, so 404 and 0 make 2.
TEST(NetworkReport, TableAndVerdict) {
  struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"null", "(no network entries)\n"},
      {"[1]", "(no network entries)\n"},
      {R"({"total":3,"entries":[]})", "(no network entries)\n"},
      {R"({"total":3})", "(no network entries)\n"},
      {R"({"total":1,"entries":[{"name":"http://h/a.js","type":"script","status":200,"duration":12,"size":2048}]})",
       "200       12ms   script   2.0KB  http://h/a.js\n"
       "\n"
       "all requests succeeded\n"},
      // Fewer shown than held; entries that are not objects are skipped.
      {R"({"total":120.7,"entries":[{"name":"http://h/x","type":"fetch","status":404,"duration":3.5,"size":0},
          7, {"name":"http://h/y","type":"img","status":0,"duration":1234567,"size":1048576},
          {"name":"http://h/z","type":"xmlhttprequest","status":-1,"duration":"slow"}]})",
       "(showing the last 4 of 120 requests)\n"
       "404 !     4ms    fetch    0B  http://h/x\n"
       "BLOCKED   1234567ms img      1.0MB  http://h/y\n"
       "?         0ms    xmlhttprequest ?  http://h/z\n"
       "\n"
       "2 of these requests FAILED \u2014 a screen can render perfectly on failed data\n"},
      {R"({"total":"many","entries":[{"name":"n","type":"css","status":500,"duration":0,"size":1}]})",
       "500 !     0ms    css      1B  n\n"
       "\n"
       "1 of these requests FAILED \u2014 a screen can render perfectly on failed data\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(networkReport(json::parse(c.in)), c.out) << c.in;
}

TEST(NetworkRecords, LeaveOutTheBrowsersOwnIcon) {
  // Name and type are pasted in unescaped, so they must hold no quotes or backslashes.
  auto entry = [](const std::string& name, const std::string& type) {
    return R"({"name":")" + name + R"(","type":")" + type + R"(","status":404,"duration":1,"size":0})";
  };
  auto records = [](int total, const std::vector<std::string>& entries) {
    std::string list;
    for (const auto& e : entries) list += (list.empty() ? "" : ",") + e;
    return R"({"total":)" + std::to_string(total) + R"(,"entries":[)" + list + "]}";
  };
  const std::string icon = "http://h:1/favicon.ico", script = "http://h:1/a.js";
  struct {
    std::string records;
    std::vector<std::string> icons;
    std::string want;
  } cases[] = {
      // Asked by nobody in the page: the browser's own.
      {records(2, {entry(script, "script"), entry(icon, "other")}), {}, records(1, {entry(script, "script")})},
      {records(1, {entry(icon, "other")}), {"http://h:1/icon.png"}, records(0, {})},
      // Named by the page's icon link, or asked for by its script or markup.
      {records(1, {entry(icon, "other")}), {icon}, records(1, {entry(icon, "other")})},
      {records(1, {entry(icon, "fetch")}), {}, records(1, {entry(icon, "fetch")})},
      {records(1, {entry(icon, "img")}), {}, records(1, {entry(icon, "img")})},
      // Another icon, or a favicon.ico that is not the site's root one.
      {records(1, {entry("http://h:1/icon.png", "other")}), {}, records(1, {entry("http://h:1/icon.png", "other")})},
      {records(1, {entry("http://h:1/a/favicon.ico", "other")}), {},
       records(1, {entry("http://h:1/a/favicon.ico", "other")})},
  };
  for (const auto& c : cases) {
    json::array icons;
    for (const auto& i : c.icons) icons.push_back(json::string(i));
    json::value got = networkRecords(json::array{json::string(c.records), icons});
    // The expected text is parsed and serialized again, so spacing cannot differ. A dropped icon
    // also lowers total, from 2 to 1 in the first row.
    EXPECT_EQ(json::serialize(got), json::serialize(json::parse(c.want))) << c.records;
  }
  // Anything else is no record.
  EXPECT_TRUE(networkRecords(json::value("{}")).is_null());
  EXPECT_TRUE(networkRecords(json::array{json::string("not json"), json::array{}}).is_null());
  // Valid JSON that is not an object passes through unchanged, even with null in place of the icon
  // list.
  EXPECT_EQ(json::serialize(networkRecords(json::array{json::string("[1]"), nullptr})), "[1]");
}

// What a capture script tells through the binding, as the browser reports it.
devtools::Event told(const std::string& session, const std::string& payload) {
  devtools::Event e;
  e.method = "Runtime.bindingCalled";
  e.sessionId = session;
  e.params = {{"name", dialogBindingName}, {"payload", payload}};
  return e;
}

TEST(DialogBook, TakesWhatCarriesTheKeyOnceAndListsItInOrder) {
  PageHandle tab(nullptr, "T", "S");
  // Gives the tab a second session, FS, whose events must be taken like those of its own session
  // S.
  tab.frameSessions["F"] = "FS";
  dialogBook book = dialogBook::fresh();
  ASSERT_EQ(book.key.size(), 32u);
  EXPECT_NE(dialogBook::fresh().key, book.key);
  auto say = [&](const std::string& key, const std::string& doc, int seq, double at, const std::string& message,
                 bool top = true) {
    return json::serialize(json::object{{"key", key}, {"document", doc}, {"seq", seq}, {"at", at},
                                        {"kind", "confirm"}, {"message", message}, {"answer", "accepted"},
                                        {"top", top}, {"url", "http://h/frame.html"}});
  };
  book.hear(told("S", say(book.key, "d1", 1, 20, "second")), tab);
  book.hear(told("S", say(book.key, "d1", 1, 20, "second")), tab);  // told again
  book.hear(told("FS", say(book.key, "d2", 1, 10, "first", false)), tab);
  // What the page itself says through the binding, without the key or
  // with a wrong one, and what another tab's session says, are not taken.
  book.hear(told("S", say("", "d3", 1, 5, "forged")), tab);
  book.hear(told("S", say("0123", "d3", 2, 5, "forged")), tab);
  book.hear(told("S", R"({"kind":"alert","message":"forged"})"), tab);
  book.hear(told("S", "not json"), tab);
  // The key is right here, so the session alone rules this one out.
  book.hear(told("OTHER", say(book.key, "d4", 1, 5, "elsewhere")), tab);
  // Order follows the at time, not arrival: first was heard later but has 10 against 20. The
  // repeat with the same document and seq is dropped, while seq 1 of d2 is kept, so seq counts
  // within its document.
  EXPECT_EQ(dialogReport(dialogRecords(book)),
            "confirm: first \u2192 accepted (in frame http://h/frame.html)\n"
            "confirm: second \u2192 accepted\n");

  // Unlike hear, add is given no key. With the 2 entries already held this makes 152; the book
  // must keep to its limit and have the newest, 149, last.
  for (int i = 0; i < 150; i++) book.add({"d9", i, 100.0 + i, "alert", std::to_string(i), "dismissed", {}});
  ASSERT_EQ(book.asked.size(), dialogBook::limit);
  EXPECT_EQ(book.asked.back().message, "149");
}

}  // namespace
