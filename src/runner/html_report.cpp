#include "runner/html_report.h"

#include <fmt/format.h>

#include <ctime>

#include "base/base64.h"
#include "base/utf8.h"

namespace {

// The most of a page's accessibility tree that the report shows.
constexpr size_t snapshotLimit = 1 << 20;

constexpr std::string_view style = R"(
body { font: 15px/1.45 system-ui, sans-serif; margin: 2rem auto; max-width: 70rem; padding: 0 1rem; color: #1d1d1f; }
h1 { font-size: 1.5rem; margin-bottom: 0.25rem; }
.run { color: #555; margin-top: 0; }
.counts span { margin-right: 1rem; font-weight: 600; }
details.test { border: 1px solid #ccc; border-radius: 6px; margin: 0.5rem 0; }
details.test > summary { cursor: pointer; padding: 0.5rem 0.75rem; list-style-position: inside; }
details.test[open] > summary { border-bottom: 1px solid #ccc; }
.body { padding: 0.5rem 0.75rem 0.75rem; }
.verdict { display: inline-block; min-width: 5.5rem; font-weight: 700; }
.passed .verdict { color: #1a7f37; }
.flaky .verdict { color: #9a6700; }
.failed .verdict, .error .verdict, .interrupted .verdict { color: #cf222e; }
.time, .where { color: #555; }
pre { background: #f6f8fa; padding: 0.5rem; overflow: auto; white-space: pre-wrap; margin: 0.25rem 0; }
pre.failure { background: #ffebe9; }
table.steps { border-collapse: collapse; width: 100%; margin: 0.5rem 0; }
table.steps td { padding: 0.15rem 0.5rem; vertical-align: top; }
table.steps td.line, table.steps td.took { color: #555; text-align: right; white-space: nowrap; width: 1%; }
table.steps code { white-space: pre-wrap; word-break: break-word; }
tr.failing { background: #ffebe9; font-weight: 600; }
tr.failing td.line::before { content: "\25B6  "; color: #cf222e; }
tr.skipped { color: #999; }
figure { margin: 0.5rem 0; }
figure img { max-width: 100%; border: 1px solid #ccc; }
figcaption { color: #555; font-size: 0.9em; }
h3 { font-size: 1rem; margin: 0.75rem 0 0.25rem; }
)";

std::string seconds(Clock::duration d) {
  return fmt::format("{:.1f}s", std::chrono::duration<double>(d).count());
}

std::string localTime(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// The verdict of a case, as its word and its class.
struct verdict {
  std::string_view word;
  std::string_view kind;
};

verdict verdictOf(const testResult* r) {
  if (!r) return {"INTERRUPTED", "interrupted"};
  if (r->passed) return r->earlierFailures.empty() ? verdict{"PASS", "passed"} : verdict{"FLAKY", "flaky"};
  if (r->couldNotRun()) return {"ERROR", "error"};
  return {"FAIL", "failed"};
}

// The table of a test's steps: each written line with its duration, the
// one that failed marked, those after it greyed as not run.
std::string stepsTable(const vornTest& t, const testResult* r) {
  std::string out = "<table class=\"steps\">\n";
  size_t ran = r ? r->steps.size() : 0;
  for (size_t i = 0; i < t.lines.size(); i++) {
    const auto& line = t.lines[i];
    std::string kind = "skipped", took;
    if (i < ran) {
      const auto& step = r->steps[i];
      took = formatDur(step.duration);
      kind = step.passed ? "ran" : "failing";
    }
    out += fmt::format(
        "<tr class=\"{}\"><td class=\"line\">{}</td><td><code>{}</code></td><td class=\"took\">{}</td></tr>\n", kind,
        line.num, htmlText(line.text), took);
  }
  return out + "</table>\n";
}

std::string caseBody(const vornTest& t, const testResult* r) {
  std::string out = "<div class=\"body\">\n";
  if (!r) {
    out += "<pre class=\"failure\">the run was interrupted before this test finished</pre>\n";
  } else if (!r->passed) {
    out += fmt::format("<pre class=\"failure\">{}</pre>\n", htmlText(r->err.text));
  }
  out += stepsTable(t, r);
  if (!r) return out + "</div>\n";
  if (!r->pageErrs.empty()) {
    out += "<h3>Page errors</h3>\n";
    for (const auto& e : r->pageErrs) out += fmt::format("<pre class=\"page-error\">{}</pre>\n", htmlText(e));
  }
  if (!r->earlierFailures.empty()) {
    out += "<h3>Earlier tries</h3>\n<ol class=\"tries\">\n";
    for (const auto& f : r->earlierFailures) out += fmt::format("<li>{}</li>\n", htmlText(f));
    out += "</ol>\n";
  }
  if (r->view) {
    const auto& v = *r->view;
    out += "<h3>The page at the failure</h3>\n";
    out += fmt::format(
        "<figure class=\"screenshot\"><img alt=\"Screenshot of the page when the test failed\" "
        "src=\"data:image/png;base64,{}\"><figcaption>{}</figcaption></figure>\n",
        encodeBase64(v.png), htmlText(v.url));
    if (!v.snapshot.empty()) {
      std::string_view tree = v.snapshot;
      bool cut = tree.size() > snapshotLimit;
      if (cut) tree = tree.substr(0, tree.rfind('\n', snapshotLimit) + 1);
      out += fmt::format("<h3>Accessibility tree at the failure</h3>\n<pre class=\"snapshot\">{}{}</pre>\n",
                         htmlText(tree), cut ? "(the rest is left out: the tree is larger than 1 MiB)\n" : "");
    }
  } else if (!r->viewError.empty()) {
    out += fmt::format("<p class=\"no-view\">The page could not be captured: {}</p>\n", htmlText(r->viewError));
  }
  return out + "</div>\n";
}

}  // namespace

std::string htmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](int32_t c, std::string_view bytes) {
    switch (c) {
      case invalidUtf8: out += "\uFFFD"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += bytes;
    }
  });
  return out;
}

std::string htmlReport(const std::vector<testResult>& results, std::chrono::system_clock::time_point started,
                       Clock::duration took, const std::vector<const vornTest*>& cutOff) {
  auto cases = inFileOrder(results, cutOff);
  size_t passed = 0, failed = 0, flaky = 0;
  for (const auto& r : results) {
    if (r.passed) passed++;
    else failed++;
    if (r.passed && !r.earlierFailures.empty()) flaky++;
  }
  std::string out = fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Test report: {} passed, {} failed</title>\n<style>{}</style>\n</head>\n<body>\n"
      "<h1>Test report</h1>\n<p class=\"run\">Started {}, took {}{}</p>\n<p class=\"counts\">"
      "<span>{} tests</span><span class=\"passed\">{} passed</span><span class=\"failed\">{} failed</span>",
      passed, failed, style, localTime(started), seconds(took), cutOff.empty() ? "" : ", interrupted",
      passed + failed, passed, failed);
  if (flaky > 0) out += fmt::format("<span class=\"flaky\">{} flaky</span>", flaky);
  if (!cutOff.empty()) out += fmt::format("<span class=\"interrupted\">{} cut off</span>", cutOff.size());
  out += "</p>\n<main>\n";
  size_t n = 0;
  for (const auto& [t, r] : cases) {
    auto [word, kind] = verdictOf(r);
    std::string where = r && !r->passed && r->line > 0 ? fmt::format("{}:{}", t->file, r->line) : t->file;
    out += fmt::format(
        "<details class=\"test {}\" id=\"test-{}\">\n<summary><span class=\"verdict\">{}</span> "
        "<span class=\"where\">{}</span>{}{}</summary>\n",
        kind, ++n, word, htmlText(where), t->name.empty() ? "" : " \u2014 " + htmlText(t->name),
        r ? fmt::format(" <span class=\"time\">({})</span>", formatDur(r->duration)) : "");
    out += caseBody(*t, r);
    out += "</details>\n";
  }
  return out + "</main>\n</body>\n</html>\n";
}
