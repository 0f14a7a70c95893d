#include "runner/junit.h"

#include <fmt/format.h>

#include "base/deadline.h"
#include "base/text.h"
#include "base/utf8.h"

#include <ctime>

namespace {

bool xmlChar(int32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

std::string seconds(Clock::duration d) {
  return fmt::format("{:.3f}", std::chrono::duration<double>(d).count());
}

// Local time without a zone, the way the common reporters write it.
std::string timestamp(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

std::string failureText(const testResult& r) {
  std::string text = r.err.text;
  if (r.line > 0) text += fmt::format("\nline: {}", r.line);
  for (const auto& e : r.pageErrs) text += "\npage: " + e;
  if (!r.artifact.empty()) text += "\nscreenshot: " + r.artifact;
  return text;
}

}  // namespace

std::string xmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](int32_t c, std::string_view bytes) {
    // Bytes that are not UTF-8, and characters XML cannot hold, are left out.
    if (c == invalidUtf8 || !xmlChar(c)) return;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // Kept as they are in attribute values too, where a bare line end
      // would read as a space.
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += "&#9;"; break;
      default: out += bytes;
    }
  });
  return out;
}

std::string junitReport(const std::vector<testResult>& results, std::chrono::system_clock::time_point started,
                        Clock::duration took, const std::vector<const vornTest*>& cutOff) {
  auto cases = inFileOrder(results, cutOff);
  // A test that the machine could not run is an error; a test that ran and
  // failed is a failure.
  size_t failures = 0, errors = cutOff.size();
  for (const auto& r : results) {
    if (r.couldNotRun())
      errors++;
    else if (!r.passed)
      failures++;
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += fmt::format("<testsuites name=\"vorn\" tests=\"{}\" failures=\"{}\" errors=\"{}\" time=\"{}\">\n",
                     cases.size(), failures, errors, seconds(took));
  for (const auto& [t, r] : cases) {
    bool error = !r || r->couldNotRun();
    bool failed = !error && !r->passed;
    std::string file = xmlText(t->file);
    int64_t line = r && r->line > 0 ? r->line : (t->lines.empty() ? 1 : t->lines.front().num);
    std::string time = seconds(r ? r->duration : Clock::duration{});
    out += fmt::format(
        "  <testsuite name=\"{}\" tests=\"1\" failures=\"{}\" errors=\"{}\" skipped=\"0\" time=\"{}\" "
        "timestamp=\"{}\">\n",
        file, failed ? 1 : 0, error ? 1 : 0, time, timestamp(started));
    out += fmt::format("    <testcase name=\"{}\" classname=\"{}\" file=\"{}\" line=\"{}\" time=\"{}\"",
                       xmlText(t->name.empty() ? t->file : t->name), file, file, line, time);
    if (r && r->passed && r->earlierFailures.empty()) {
      out += "/>\n  </testsuite>\n";
      continue;
    }
    if (r && r->passed) {
      // Flaky: passed after failing, each failed try as the common
      // reporters read it.
      out += ">\n";
      for (const auto& f : r->earlierFailures)
        out += fmt::format("      <flakyFailure message=\"{}\" type=\"failure\"/>\n", xmlText(f));
      out += "    </testcase>\n  </testsuite>\n";
      continue;
    }
    out += ">\n";
    if (!r) {
      out += "      <error message=\"interrupted\" type=\"interrupted\">the run was interrupted before this test "
             "finished</error>\n";
    } else {
      std::string first = firstLine(r->err.text);
      const char* element = error ? "error" : "failure";
      out += fmt::format("      <{0} message=\"{1}\" type=\"{2}\">{3}</{0}>\n", element, xmlText(first),
                         error ? "environment" : "failure", xmlText(failureText(*r)));
      // A screenshot that was saved (not "failed: ..."), where CI servers
      // look for attachments.
      if (!r->artifact.empty() && !r->artifact.starts_with("failed: "))
        out += fmt::format("      <system-out>[[ATTACHMENT|{}]]</system-out>\n", xmlText(r->artifact));
    }
    out += "    </testcase>\n  </testsuite>\n";
  }
  out += "</testsuites>\n";
  return out;
}
