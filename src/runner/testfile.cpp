#include "runner/testfile.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/words.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

namespace {

constexpr std::string_view testSuffix = ".vorn";

// The path in clean lexical form: repeated slashes and "." segments gone,
// ".." resolved against the name before it, no trailing slash, "." for
// nothing at all.
std::string cleanPath(const std::string& p) {
  std::string s = std::filesystem::path(p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

std::string childPath(const std::string& dir, const std::string& name) {
  return dir == "." ? name : joinPath(dir, name);
}

// Depth first, names in byte order, each subdirectory at its place in that
// order. Entries are judged as listed (lstat), so a link never leads the walk
// into another directory. What cannot be read is left out.
void walkTests(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    // Steps kept for include, and a folder's setup and teardown, are not
    // tests of their own.
    if (name.starts_with('_') || name == setupFileName || name == teardownFileName) continue;
    std::string path = childPath(dir, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      walkTests(path, out);
    // A named pipe, a socket or a device would block or never end when
    // read: only regular files are tests. A link is an entry, whose reading
    // says what it leads to.
    else if (path.ends_with(testSuffix) && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
      out.push_back(std::move(path));
  }
}

bool isUnicodeSpace(utf8proc_int32_t r) {
  if (r < 0x100) {
    switch (r) {
      case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xa0:
        return true;
      default:
        return false;
    }
  }
  switch (utf8proc_category(r)) {
    case UTF8PROC_CATEGORY_ZS:  // space separators
    case UTF8PROC_CATEGORY_ZL:  // U+2028
    case UTF8PROC_CATEGORY_ZP:  // U+2029
      return true;
    default:
      return false;
  }
}

// The length of the white-space character that starts s, 0 when s does not
// start with one (bytes that are not UTF-8 are never white space).
size_t leadingSpace(std::string_view s) {
  utf8proc_int32_t r;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                        static_cast<utf8proc_ssize_t>(s.size()), &r);
  return n > 0 && isUnicodeSpace(r) ? static_cast<size_t>(n) : 0;
}

// The same at the end of s: the last character is found by stepping back
// over continuation bytes and checking that it decodes up to the end.
size_t trailingSpace(std::string_view s) {
  size_t start = s.size();
  for (size_t back = 0; back < 4 && start > 0; back++) {
    start--;
    if ((static_cast<unsigned char>(s[start]) & 0xc0) != 0x80) break;
  }
  std::string_view last = s.substr(start);
  size_t n = leadingSpace(last);
  return n == last.size() ? n : 0;
}

// The value of an environment variable, empty when it is not set. A name
// that no variable can have (with '=' or a NUL byte) is never set.
std::string envValue(const std::string& name) {
  if (name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) return {};
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

bool isSpecialVarChar(char c) {
  return std::string_view("*#$@!?-").find(c) != std::string_view::npos || (c >= '0' && c <= '9');
}

bool isNameChar(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The reference after a '$' at the start of s: the variable's name and how
// many bytes the reference takes. An empty name with a width means the
// reference is malformed and its bytes are dropped; an empty name with no
// width means there is no reference and the '$' stays.
std::pair<std::string_view, size_t> shellName(std::string_view s) {
  if (s[0] == '{') {
    if (s.size() > 2 && isSpecialVarChar(s[1]) && s[2] == '}') return {s.substr(1, 1), 3};
    size_t close = s.find('}', 1);
    if (close == std::string_view::npos) return {{}, 1};  // "${" alone
    if (close == 1) return {{}, 2};                       // "${}"
    return {s.substr(1, close - 1), close + 1};
  }
  if (isSpecialVarChar(s[0])) return {s.substr(0, 1), 1};
  size_t i = 0;
  while (i < s.size() && isNameChar(s[i])) i++;
  return {s.substr(0, i), i};
}

// A byte-order mark, which some editors put at the start of a file.
constexpr std::string_view byteOrderMark = "\xef\xbb\xbf";

// Adds one line of the file to the test.
void takeLine(vornTest& t, int64_t num, std::string_view raw) {
  if (num == 1 && raw.starts_with(byteOrderMark)) raw.remove_prefix(byteOrderMark.size());
  std::string text = trimUnicodeSpace(raw);
  if (text.empty()) return;
  if (text[0] == '#') {
    if (t.name.empty()) t.name = trimUnicodeSpace(std::string_view(text).substr(1));
    return;
  }
  t.lines.push_back(vornLine{num, std::move(text), {}});
}

// The folder of a file as it was named ("." for a bare name).
std::string folderOf(const std::string& file) {
  std::string dir = std::filesystem::path(file).parent_path().string();
  return dir.empty() ? "." : dir;
}

// A path written in a file, as the file's folder reads it.
std::string besideFile(const std::string& file, const std::string& path) {
  if (path.starts_with('/')) return cleanPath(path);
  return cleanPath(childPath(folderOf(file), path));
}

// What identifies a file whichever way it was named, for finding a cycle.
std::string fileIdentity(const std::string& path) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? cleanPath(path) : canonical.string();
}

// The files being included on the way to a line: their names as written
// and their identities, outermost first.
struct includeChain {
  std::vector<std::string> names, ids;
};

// Where the lines of a file go: the way to the file (empty for the test's
// own) and the test's line that they count as (none for the test's own
// file, whose lines keep their numbers; 0 for a setup or teardown).
struct placing {
  std::vector<lineOrigin> via;
  std::optional<int64_t> num;
};

Result<void> takeLines(const std::string& file, const std::vector<vornLine>& lines, const placing& at,
                       includeChain& chain, std::vector<vornLine>& out);

// The lines of the file that an include line names, in place of the line.
Result<void> includeFile(const std::string& file, const vornLine& line, const Words& args, const placing& at,
                         includeChain& chain, std::vector<vornLine>& out) {
  auto where = [&](const std::string& text) {
    return fail(fmt::format("parse {}: line {}: {}", file, line.num, text));
  };
  if (args.size() != 1 || args[0].empty() || args[0].starts_with('-'))
    return where("include: it takes one file\nusage: vorn include <file>");
  // The file is read with the test, before anything runs: a variable's
  // value is known only when its line runs.
  if (args[0].find('$') != std::string::npos)
    return where("include: the file is read before the test runs: write its path out, without variables");
  std::string target = besideFile(file, args[0]);
  std::string id = fileIdentity(target);
  if (auto seen = std::ranges::find(chain.ids, id); seen != chain.ids.end()) {
    std::string cycle;
    for (size_t i = static_cast<size_t>(seen - chain.ids.begin()); i < chain.names.size(); i++)
      cycle += chain.names[i] + " -> ";
    return where("include cycle: " + cycle + target);
  }
  auto included = parseTestFile(target);
  if (!included) return where("include: " + included.error().text);
  placing deeper = at;
  if (deeper.num) deeper.via.push_back({file, line.num});
  else deeper.num = line.num;
  chain.names.push_back(target);
  chain.ids.push_back(id);
  auto r = takeLines(target, included->lines, deeper, chain, out);
  chain.names.pop_back();
  chain.ids.pop_back();
  return r;
}

Result<void> takeLines(const std::string& file, const std::vector<vornLine>& lines, const placing& at,
                       includeChain& chain, std::vector<vornLine>& out) {
  for (const auto& line : lines) {
    auto [verb, args] = parseLine(line.text);
    if (verb == "include") {
      if (auto r = includeFile(file, line, args, at, chain, out); !r) return r;
      continue;
    }
    vornLine placed{at.num.value_or(line.num), line.text, at.via};
    if (at.num) placed.via.push_back({file, line.num});
    out.push_back(std::move(placed));
  }
  return {};
}

// A file's lines with its includes in place; the failure is whole.
Result<std::vector<vornLine>> withIncludes(const vornTest& raw, const placing& at) {
  includeChain chain{{raw.file}, {fileIdentity(raw.file)}};
  std::vector<vornLine> out;
  if (auto r = takeLines(raw.file, raw.lines, at, chain, out); !r) return std::unexpected(r.error());
  return out;
}

// The setup or teardown of a folder, when it has one.
Result<std::vector<vornLine>> folderSteps(const std::string& dir, std::string_view name) {
  std::string path = childPath(dir, std::string(name));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::vector<vornLine>{};
  auto raw = parseTestFile(path);
  if (!raw) return wrap("parse " + path, raw.error());
  return withIncludes(*raw, placing{{}, 0});
}

}  // namespace

const std::string& lineFile(const vornTest& t, const vornLine& line) {
  return line.via.empty() ? t.file : line.via.back().file;
}

std::string lineFolder(const vornTest& t, const vornLine& line) { return folderOf(lineFile(t, line)); }

std::string writtenAt(const vornLine& line) {
  std::string out;
  for (const auto& o : line.via) out += fmt::format("{}:{}: ", o.file, o.num);
  return out;
}

std::string trimUnicodeSpace(std::string_view s) {
  while (size_t n = leadingSpace(s)) s.remove_prefix(n);
  while (size_t n = trailingSpace(s)) s.remove_suffix(n);
  return std::string(s);
}

Result<std::vector<std::string>> discoverTests(const Words& paths) {
  std::vector<std::string> found;
  for (const auto& arg : paths) {
    struct stat st {};
    if (::stat(arg.c_str(), &st) != 0)
      return fail(fmt::format("cannot access {}: {}", arg, std::strerror(errno)));
    if (!S_ISDIR(st.st_mode)) {
      found.push_back(arg);
      continue;
    }
    // A link to a directory named as the argument is an entry like any
    // other, not a place to walk.
    std::string root = cleanPath(arg);
    struct stat own {};
    if (::lstat(arg.c_str(), &own) != 0) continue;
    if (S_ISLNK(own.st_mode)) {
      if (root.ends_with(testSuffix)) found.push_back(root);
      continue;
    }
    walkTests(root, found);
  }
  if (found.empty()) return fail("no .vorn test files found");
  return found;
}

Result<vornTest> parseTestFile(const std::string& path) {
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  // A directory says so when read.
  if (struct stat st {}; ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(fmt::format("open {}: not a regular file", path));
  }
  vornTest t;
  t.file = path;
  std::string pending;  // the current line's bytes read so far
  int64_t num = 0;
  char buf[65536];
  Result<vornTest> out;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out = fail(fmt::format("read {}: {}", path, std::strerror(errno)));
      break;
    }
    std::string_view chunk(buf, static_cast<size_t>(n));
    bool tooLong = false;
    while (!chunk.empty()) {
      size_t lf = chunk.find('\n');
      pending.append(chunk.substr(0, lf));
      if (pending.size() > maxTestLine) {
        tooLong = true;
        break;
      }
      if (lf == std::string_view::npos) break;
      chunk.remove_prefix(lf + 1);
      if (pending.ends_with('\r')) pending.pop_back();
      takeLine(t, ++num, pending);
      pending.clear();
    }
    if (tooLong) {
      out = fail(fmt::format("line {} is longer than {} bytes", num + 1, maxTestLine));
      break;
    }
    if (n == 0) {  // the last line needs no line feed
      if (!pending.empty()) {
        if (pending.ends_with('\r')) pending.pop_back();
        takeLine(t, ++num, pending);
      }
      out = std::move(t);
      break;
    }
  }
  ::close(fd);
  return out;
}

Result<std::vector<vornTest>> readTests(const std::vector<std::string>& files) {
  std::vector<vornTest> tests;
  tests.reserve(files.size());
  for (const auto& f : files) {
    auto t = parseTestFile(f);
    if (!t) return wrap("parse " + f, t.error());
    auto lines = withIncludes(*t, {});
    if (!lines) return std::unexpected(lines.error());
    t->lines = std::move(*lines);
    std::string dir = folderOf(f);
    auto setup = folderSteps(dir, setupFileName);
    if (!setup) return std::unexpected(setup.error());
    auto teardown = folderSteps(dir, teardownFileName);
    if (!teardown) return std::unexpected(teardown.error());
    t->setup = std::move(*setup);
    t->teardown = std::move(*teardown);
    tests.push_back(std::move(*t));
  }
  return tests;
}

Result<std::vector<vornTest>> loadTests(const Words& paths) {
  auto files = discoverTests(paths);
  if (!files) return std::unexpected(files.error());
  return readTests(*files);
}

std::string expandVars(std::string_view s, const testVars& vars) {
  // One pass from left to right: what a reference stands for goes into the
  // result as it is, never read for references again.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '$' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    if (s[i + 1] == '$') {  // "$$": a dollar sign
      out += '$';
      i++;
      continue;
    }
    auto [name, width] = shellName(s.substr(i + 1));
    if (!name.empty()) {
      // A test's own variables are read in the braced form only.
      auto own = s[i + 1] == '{' ? vars.find(std::string(name)) : vars.end();
      out += own != vars.end() ? own->second : envValue(std::string(name));
    } else if (width == 0) {
      out += '$';
    }
    i += width;
  }
  return out;
}

std::string shellText(std::string_view command) {
  std::string out;
  out.reserve(command.size());
  for (size_t i = 0; i < command.size(); i++) {
    out += command[i];
    if (command[i] == '$' && i + 1 < command.size() && command[i + 1] == '$') i++;
  }
  return out;
}

std::vector<std::string> shellEnvironment(const testVars& vars) {
  std::vector<std::string> env;
  for (const auto& [name, value] : vars) {
    bool shellName = !name.empty() && !(name[0] >= '0' && name[0] <= '9') && std::ranges::all_of(name, isNameChar);
    if (shellName) env.push_back(name + "=" + value);
  }
  return env;
}

stepWords parseLine(std::string_view text) {
  Words words;
  std::string word;
  bool inWord = false;  // a word has begun: a character, or quotes (which may hold nothing)
  bool quoted = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
      // \" is a double quote of the text itself.
      word += '"';
      inWord = true;
      i++;
    } else if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  stepWords out;
  if (words.empty()) return out;
  out.verb = std::move(words.front());
  out.args.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
  return out;
}

std::string textAfterWords(std::string_view text, size_t n) {
  size_t i = 0;
  auto space = [&](char c) { return c == ' ' || c == '\t'; };
  for (size_t word = 0; word < n; word++) {
    while (i < text.size() && space(text[i])) i++;
    if (i == text.size()) return {};
    bool quoted = false;
    for (; i < text.size() && (quoted || !space(text[i])); i++) {
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') i++;
      else if (text[i] == '"') quoted = !quoted;
    }
  }
  while (i < text.size() && space(text[i])) i++;
  return std::string(text.substr(i));
}

std::string testLabel(const vornTest& t) {
  return t.name.empty() ? t.file : fmt::format("{} \u2014 {}", t.file, t.name);
}
