/*
 * Follows a test file from the command line to words ready to run: paths are discovered, files are
 * parsed into a name and numbered lines, and loading joins both. A line then has its variables
 * expanded before it is split into a verb and arguments, while shell lines take their own route
 * and get variables through the environment. The tests use real files, environment variables and
 * working directories. Small scope guards undo these changes, also when a failed ASSERT leaves a
 * test early, so the guards' order of declaration matters.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/words.h"
#include "runner/testfile.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory, removed with everything in it when the test ends.
class TempDir {
 public:
  // mkdtemp writes the final name over the X characters in tmpl, hence the mutable data(). On
  // failure path_ stays empty, which the tests check before they write anything.
  TempDir() {
    std::string tmpl = tempDir() + "/vorn-testfile-XXXXXX";
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    if (path_.empty()) return;
    // Give back permissions a test took away, or the removal would fail.
    std::error_code ec;
    // The permissions are restored in the loop body because the iterator opens a directory only
    // when it is advanced past its entry. Symbolic links are passed over, since changing
    // permissions through one would reach its target.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, ec);
    // Takes an error code because an exception leaving a destructor would end the whole test
    // program.
    fs::remove_all(path_, ec);
  }
  // A copy would remove the directory while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Lets the tables hold short relative names that get the real directory only at run time.
  std::string operator/(std::string_view rel) const { return joinPath(path_, rel); }

  // Writes rel (making its directories) with exactly these bytes.
  void write(std::string_view rel, std::string_view data) const {
    std::string p = *this / rel;
    fs::create_directories(fs::path(p).parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the code under test opens it. Opening also truncates, which lets a loop reuse one
    // name for many contents.
    std::ofstream(p, std::ios::binary) << data;
  }
  void mkdir(std::string_view rel) const { fs::create_directories(*this / rel); }
  // The target is stored as written and need not exist. A relative one is resolved from the link's
  // own directory, so "../tree/sub" inside links leads to tree/sub.
  void link(std::string_view rel, std::string_view target) const { fs::create_symlink(target, *this / rel); }

 private:
  std::string path_;
};

// Sets or unsets environment variables for one scope, then puts back what was there.
class ScopedEnv {
 public:
  // A null value unsets the variable. Returning the object allows a chain of calls.
  ScopedEnv& set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before the change, because the pointer from getenv may not survive
    // setenv. nullopt records "was not set", which differs from an empty value.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      setenv(name.c_str(), value, 1);
    else
      unsetenv(name.c_str());
    return *this;
  }
  ~ScopedEnv() {
    // Goes backwards so that a name set twice ends at its first value: with "a" changed to "b" and
    // then "c", the saved values are a and b, and a is put back last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Puts the working directory back when the scope ends.
class ScopedCwd {
 public:
  // old_ is initialised before the body runs, so it holds the directory from before the change.
  explicit ScopedCwd(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() {
    std::error_code ec;
    // The error code keeps a failed return from throwing out of the destructor.
    fs::current_path(old_, ec);
  }

 private:
  fs::path old_;
};

// Puts root in place of each '@'. The search resumes behind the inserted text, so an '@' within
// root itself is left alone and the loop ends.
std::string prefixed(const std::string& root, std::string s) {
  for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + root.size()))
    s.replace(at, 1, root);
  return s;
}

// Builds one tree with files that must be found, near misses in name or case, links and a pipe,
// then runs all argument lists against it. Discovery does not open the files, so their content is
// irrelevant here.
TEST(TestFileDiscover, OrderAndSelection) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  for (const char* f : {"tree/a.vorn", "tree/B.vorn", "tree/notes.txt", "tree/FOO.VORN", "tree/sub/c.vorn",
                        "tree/sub/deeper/d.vorn", "tree/sub-1.vorn", "tree/z.vorn", "tree/.hidden/h.vorn",
                        "tree/dir.vorn/x.vorn", "upper/FOO.VORN", "upper/a.vorn.txt"})
    tmp.write(f, "click x\n");
  tmp.mkdir("empty");
  tmp.mkdir("links");
  // The walk judges links by name and does not enter them. dirlink lacks the suffix and is
  // dropped; walked.vorn leads to a directory and dangling.vorn to nothing, yet both are listed,
  // and the trouble shows only when they are read.
  tmp.link("links/dirlink", "../tree/sub");
  tmp.link("links/file.vorn", "../tree/a.vorn");
  tmp.link("links/walked.vorn", "../tree/sub");
  tmp.link("links/dangling.vorn", "../nowhere");
  tmp.link("linkdir", "tree");
  tmp.link("linkdir.vorn", "tree");
  // A named pipe named as a test would block the walk's reader for ever.
  tmp.write("pipes/a.vorn", "");
  ASSERT_EQ(::mkfifo((tmp / "pipes/p.vorn").c_str(), 0600), 0);

  // Expected order for the whole tree. notes.txt and FOO.VORN are absent because of their suffix,
  // while dir.vorn is a directory and is entered in spite of its name.
  const std::vector<std::string> tree = {
      "tree/.hidden/h.vorn", "tree/B.vorn",          "tree/a.vorn",     "tree/dir.vorn/x.vorn",
      "tree/sub/c.vorn",     "tree/sub/deeper/d.vorn", "tree/sub-1.vorn", "tree/z.vorn",
  };
  // Takes its lists by value, so tree stays unchanged for the other rows.
  auto plus = [](std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Cuts the four letters of "tree" and keeps the slash: "tree/a.vorn" under "linkdir" becomes
  // "linkdir/a.vorn".
  auto under = [&](const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& t : tree) out.push_back(dir + t.substr(4));
    return out;
  };
  struct {
    const char* what;
    std::vector<std::string> args;  // relative to the temporary directory
    std::vector<std::string> want;  // the same
    std::string err;                // '@' stands for the temporary directory
  } cases[] = {
      // Byte order of names: capitals first, a subdirectory at its name's
      // place (sub before sub-1.vorn although "sub-" sorts before "sub/").
      {"directory", {"tree"}, tree, ""},
      {"not a directory runs whatever its name", {"tree/notes.txt"}, {"tree/notes.txt"}, ""},
      {"file path kept as typed", {"tree//./a.vorn"}, {"tree//./a.vorn"}, ""},
      {"named twice runs twice", {"tree", "tree/a.vorn"}, plus(tree, {"tree/a.vorn"}), ""},
      {"argument order kept", {"tree/z.vorn", "tree/a.vorn", "tree/z.vorn"},
       {"tree/z.vorn", "tree/a.vorn", "tree/z.vorn"}, ""},
      {"directory path cleaned", {"tree/./sub//deeper/../"}, {"tree/sub/c.vorn", "tree/sub/deeper/d.vorn"}, ""},
      {"links inside the walk are entries", {"links"}, {"links/dangling.vorn", "links/file.vorn", "links/walked.vorn"}, ""},
      {"a named pipe inside the walk is no entry", {"pipes"}, {"pipes/a.vorn"}, ""},
      {"linked directory argument is not walked", {"linkdir"}, {}, "no .vorn test files found"},
      {"linked directory argument named .vorn", {"linkdir.vorn"}, {"linkdir.vorn"}, ""},
      // A trailing slash names the directory the link points to.
      {"linked directory argument with a slash", {"linkdir/"}, under("linkdir"), ""},
      {"empty directory", {"empty"}, {}, "no .vorn test files found"},
      {"suffix is case-sensitive and final", {"upper"}, {}, "no .vorn test files found"},
      {"missing path", {"missing"}, {}, "cannot access @/missing: No such file or directory"},
      {"missing path stops everything", {"tree", "missing"}, {}, "cannot access @/missing: No such file or directory"},
      {"below a file", {"tree/a.vorn/x"}, {}, "cannot access @/tree/a.vorn/x: Not a directory"},
  };
  for (const auto& c : cases) {
    // Adds the row's description to any failure below, as the compared paths alone do not tell
    // which case ran.
    SCOPED_TRACE(c.what);
    Words args;
    for (const auto& a : c.args) args.push_back(tmp / a);
    auto got = discoverTests(args);
    // Rows with an error do not look at want: a single bad path gives no partial list.
    if (!c.err.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text, prefixed(tmp.path(), c.err));
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().text;
    std::vector<std::string> want;
    // Arguments and expected paths pass through the same join, so a path kept as typed compares
    // equal.
    for (const auto& w : c.want) want.push_back(tmp / w);
    EXPECT_EQ(*got, want);
  }
}

// Directory arguments are cleaned before the walk, so "sub/.." acts as "." and adds no prefix to
// the results. A file argument such as "./a.vorn" keeps its spelling.
TEST(TestFileDiscover, RelativePathsAreClean) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  tmp.write("a.vorn", "");
  tmp.write("sub/b.vorn", "");
  // Declared after tmp and therefore destroyed first: the process leaves the directory before it
  // is removed.
  ScopedCwd cwd(tmp.path());
  struct {
    Words args;
    std::vector<std::string> want;
  } cases[] = {
      {{"."}, {"a.vorn", "sub/b.vorn"}},
      {{"./"}, {"a.vorn", "sub/b.vorn"}},
      {{"sub/.."}, {"a.vorn", "sub/b.vorn"}},
      {{"sub"}, {"sub/b.vorn"}},
      {{"./sub/"}, {"sub/b.vorn"}},
      {{"sub/../sub"}, {"sub/b.vorn"}},
      {{"./a.vorn"}, {"./a.vorn"}},
  };
  for (const auto& c : cases) {
    auto got = discoverTests(c.args);
    ASSERT_TRUE(got.has_value()) << got.error().text;
    EXPECT_EQ(*got, c.want) << c.args[0];
  }
}

TEST(TestFileDiscover, UnreadableDirectoryIsSkipped) {
  // Root can read a directory of mode 0, so the skipping could not be observed.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  tmp.write("a.vorn", "");
  tmp.write("locked/b.vorn", "");
  tmp.write("z.vorn", "");
  // Done after the files are written, since nothing can be created in the directory afterwards.
  ASSERT_EQ(chmod((tmp / "locked").c_str(), 0), 0);
  auto got = discoverTests({tmp.path()});
  ASSERT_TRUE(got.has_value()) << got.error().text;
  // z.vorn sorts behind the locked directory, so its presence shows that the walk went on.
  EXPECT_EQ(*got, (std::vector<std::string>{tmp / "a.vorn", tmp / "z.vorn"}));
}

// White space is recognised by whole UTF-8 characters: the byte A0 counts after C2 but not alone.
// Some literals are split before "b" because a hex escape would otherwise take that letter as a
// further digit.
TEST(TestFileTrim, UnicodeWhiteSpace) {
  struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  click  Login \t", "click  Login"},
      {"\xc2\x85\xc2\xa0x\xc2\xa0\xc2\x85", "x"},                  // U+0085, no-break space
      {"\xe1\x9a\x80\xe2\x80\x80x\xe2\x80\x8a\xe2\x80\xaf", "x"},  // U+1680, U+2000, U+200A, U+202F
      {"\xe2\x81\x9f\xe3\x80\x80x\xe2\x80\xa8\xe2\x80\xa9", "x"},  // U+205F, U+3000, U+2028, U+2029
      {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"},  // zero-width space is not white space
      {"\xef\xbb\xbfx", "\xef\xbb\xbfx"},                          // nor is a byte order mark
      {" a\xc2\xa0" "b ", "a\xc2\xa0" "b"},                        // inner spaces stay
      {"x \xa0", "x \xa0"},                                        // a lone Latin-1 byte is not UTF-8
      {" x \xe2\x80", "x \xe2\x80"},                               // nor is a cut sequence
      {"\xff x", "\xff x"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimUnicodeSpace(c.in), c.out) << c.in;
}

// Only the first '#' is removed before trimming, so "## Cart #2" gives the name "# Cart #2".
// Naming and steps are independent: a comment below the steps can still name the test.
TEST(TestFileParse, NameAndSteps) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  struct {
    const char* what;
    std::string data, name;
    // Line number and text of each step. Numbers start at 1 and count blank lines and comments
    // too, so they point to the place in the file.
    std::vector<std::pair<int64_t, std::string>> lines;
  } cases[] = {
      {"name from the first comment with text", "#\n# Sign-in works\n# second comment\nclick Login",
       "Sign-in works", {{4, "click Login"}}},
      {"blank comments do not name", "  #  \t\n\n#\xe2\x80\x83Named later\xe2\x80\x8a\n", "Named later", {}},
      {"comments after steps", "open x\n# First\n# Second\n", "First", {{1, "open x"}}},
      {"no comment", "open x\n", "", {{1, "open x"}}},
      {"empty file", "", "", {}},
      {"CR LF line ends", "# T\r\nopen x\r\n\r\n  click  y \r\n", "T", {{2, "open x"}, {4, "click  y"}}},
      {"lone CR is not a line end", "open x\ry\n", "", {{1, "open x\ry"}}},
      {"no trailing comment", "click Login # the button\n", "", {{1, "click Login # the button"}}},
      {"hash inside the name", "## Cart #2 \n", "# Cart #2", {}},
      {"Unicode spaces trimmed", "\xc2\xa0\xe3\x80\x80type a\xc2\xa0" "b\xe2\x80\xa9\n\xe2\x80\x83\n",
       "", {{1, "type a\xc2\xa0" "b"}}},
      {"every line counted", "\n\n# c\n\nstep one\n\n\nstep two", "c", {{5, "step one"}, {8, "step two"}}},
      {"byte-order mark at the start ignored", "\xef\xbb\xbf" "exec true\n", "", {{1, "exec true"}}},
      {"byte-order mark before the name", "\xef\xbb\xbf# Named\nopen x\n", "Named", {{2, "open x"}}},
      {"a mark further on stays", "open x\n\xef\xbb\xbf" "click y\n", "",
       {{1, "open x"}, {2, "\xef\xbb\xbf" "click y"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = tmp / "t.vorn";
    tmp.write("t.vorn", c.data);
    auto t = parseTestFile(path);
    ASSERT_TRUE(t.has_value()) << t.error().text;
    EXPECT_EQ(t->file, path);
    EXPECT_EQ(t->name, c.name);
    std::vector<std::pair<int64_t, std::string>> got;
    // Copied into pairs, which can be compared with the table and printed on failure.
    for (const auto& l : t->lines) got.emplace_back(l.num, l.text);
    EXPECT_EQ(got, c.lines);
  }
}

// The limit holds for a single line without its line feed, not for the file.
TEST(TestFileParse, LongFilesAndLines) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  // Exactly at the limit and so still accepted; one more byte fails. The expected messages spell
  // the limit out as 65535 and must change together with maxTestLine.
  const std::string longest(maxTestLine, 'a');
  std::string many;  // lines that cross every read buffer boundary
  // Gives 208,894 bytes in total, well above the limit for one line.
  for (int i = 1; i <= 20000; i++) many += "step " + std::to_string(i) + "\n";
  struct {
    const char* what;
    std::string data;
    size_t steps;
    std::string err;  // "" when the file reads
  } cases[] = {
      {"longest line", "# t\n" + longest + "\nclick x\n", 2, ""},
      {"longest line last, no line feed", "# t\n" + longest, 1, ""},
      {"many lines", many, 20000, ""},
      {"70,000 bytes", "# t\nopen x\n" + std::string(70000, 'b') + "\nclick x\n", 0,
       "line 3 is longer than 65535 bytes"},
      {"one byte too many", longest + "a\n", 0, "line 1 is longer than 65535 bytes"},
      {"one byte too many, no line feed", "x\n" + longest + "a", 0, "line 2 is longer than 65535 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tmp.write("t.vorn", c.data);
    auto t = parseTestFile(tmp / "t.vorn");
    if (!c.err.empty()) {
      ASSERT_FALSE(t.has_value());
      EXPECT_EQ(t.error().text, c.err);
      continue;
    }
    ASSERT_TRUE(t.has_value()) << t.error().text;
    // Must hold before back() is called, which needs at least one step.
    ASSERT_EQ(t->lines.size(), c.steps);
    // The last step stands on the file's last line, whose number is the count of line feeds, plus
    // one if the file does not end in one. The first row has three line feeds and expects 3; the
    // second has one, no final one, and expects 2.
    EXPECT_EQ(t->lines.back().num, static_cast<int64_t>(std::count(c.data.begin(), c.data.end(), '\n')) +
                                       (c.data.ends_with('\n') ? 0 : 1));
  }
  tmp.write("t.vorn", many);
  auto t = parseTestFile(tmp / "t.vorn");
  ASSERT_TRUE(t.has_value());
  // The index starts at 0 and the line number at 1. They stay one apart here because this file has
  // no blank lines or comments.
  EXPECT_EQ(t->lines[12345].num, 12346);
  EXPECT_EQ(t->lines[12345].text, "step 12346");
}

// The verb in the message tells which step failed: a missing file fails at open, whereas a
// directory can be opened and fails at the first read.
TEST(TestFileParse, UnreadableFiles) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  tmp.mkdir("dir.vorn");
  auto missing = parseTestFile(tmp / "notes.vorn");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text, "open " + (tmp / "notes.vorn") + ": No such file or directory");
  auto dir = parseTestFile(tmp / "dir.vorn");
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().text, "read " + (tmp / "dir.vorn") + ": Is a directory");
  // Named on the command line, a named pipe fails at once instead of
  // waiting for a writer.
  ASSERT_EQ(::mkfifo((tmp / "pipe.vorn").c_str(), 0600), 0);
  auto pipe = parseTestFile(tmp / "pipe.vorn");
  ASSERT_FALSE(pipe.has_value());
  EXPECT_EQ(pipe.error().text, "open " + (tmp / "pipe.vorn") + ": not a regular file");
}

// The directory and a file within it are both named, so a.vorn is loaded twice and the result has
// three tests.
TEST(TestFileLoad, ReadsEveryFileInOrder) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  tmp.write("suite/a.vorn", "# First\nopen x\n");
  tmp.write("suite/b.vorn", "click y\n");
  tmp.write("bad/a.vorn", "# fine\n");
  // The second line exceeds the limit, although the files before and after it parse.
  tmp.write("bad/b.vorn", "ok\n" + std::string(70000, 'x') + "\n");
  tmp.write("bad/c.vorn", "ok\n");
  tmp.mkdir("holder");
  // Discovery lists this link by its suffix; reading it then fails because it leads to a
  // directory.
  tmp.link("holder/dir.vorn", "../suite");
  tmp.mkdir("none");

  auto ok = loadTests({tmp / "suite", tmp / "suite/a.vorn"});
  ASSERT_TRUE(ok.has_value()) << ok.error().text;
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[0].file, tmp / "suite/a.vorn");
  EXPECT_EQ((*ok)[0].name, "First");
  EXPECT_EQ((*ok)[1].file, tmp / "suite/b.vorn");
  // at() throws on an empty list, where operator[] would read out of bounds.
  EXPECT_EQ((*ok)[1].lines.at(0).text, "click y");
  EXPECT_EQ((*ok)[2].file, tmp / "suite/a.vorn");

  // Loading puts "parse" and the path before the parser's own message, so a read error shows the
  // path twice. One bad file makes the whole load fail, although a.vorn before it was fine.
  struct {
    Words args;
    std::string err;
  } failures[] = {
      {{tmp / "bad"}, "parse @/bad/b.vorn: line 2 is longer than 65535 bytes"},
      {{tmp / "holder"}, "parse @/holder/dir.vorn: read @/holder/dir.vorn: Is a directory"},
      // Discovery ends before the first file is read.
      {{tmp / "bad", tmp / "missing.vorn"}, "cannot access @/missing.vorn: No such file or directory"},
      {{tmp / "none"}, "no .vorn test files found"},
  };
  for (const auto& f : failures) {
    auto r = loadTests(f.args);
    ASSERT_FALSE(r.has_value()) << f.err;
    EXPECT_EQ(r.error().text, prefixed(tmp.path(), f.err));
  }
}

// The tables cover both forms of reference: $NAME looks only in the environment, ${NAME} first in
// the test's variables.
TEST(ExpandVars, TestVariablesThenEnvironment) {
  ScopedEnv env;
  // VORN_T_PORT is set here and in vars with different values, to show which one wins. VORN_T_EQ
  // holds "B=c" so that a lookup of "VORN_T_EQ=B" by plain prefix would wrongly find "c". The
  // names set to null are cleared because an inherited value would change the expected texts.
  env.set("VORN_T_HOME", "/home/u")
      .set("VORN_T_SP", "a b")
      .set("VORN_T_PORT", "1111")
      .set("VORN_T_EQ", "B=c")
      .set("VORN_T_UNSET", nullptr)
      .set("1", "one")
      .set("$", nullptr)
      .set("*", nullptr)
      .set("#", nullptr)
      .set("@", nullptr)
      .set("!", nullptr)
      .set("?", nullptr)
      .set("-", nullptr)
      .set("TOKEN", nullptr);
  const testVars none;
  const testVars vars = {
      {"TOKEN", "x y"}, {"VORN_T_PORT", "2222"}, {"A", "1"}, {"REF", "$VORN_T_HOME"}, {"QUOTED", "say \"hi\""},
      {"NEST", "${A}"},
  };
  // "$$" is consumed from the left as a pair: "$$$VORN_T_HOME" gives one dollar sign and then
  // /home/u. A digit is a whole name by itself, so "$12" is the value of "1" followed by 2.
  struct {
    std::string in;
    // A reference, so none and vars must outlive the table.
    const testVars& vars;
    std::string out;
  } cases[] = {
      // Environment references, every form.
      {"exec echo $VORN_T_HOME", none, "exec echo /home/u"},
      {"${VORN_T_HOME}/x", none, "/home/u/x"},
      {"$VORN_T_HOME/x", none, "/home/u/x"},
      {"$VORN_T_HOMEx", none, ""},  // the name runs on
      {"a $VORN_T_UNSET b", none, "a  b"},
      {"type $VORN_T_SP", none, "type a b"},
      {"exec echo $$", none, "exec echo $"},
      {"assert text \"Total: $$5.00\"", none, "assert text \"Total: $5.00\""},
      {"$$VORN_T_HOME $$$VORN_T_HOME $$$$", none, "$VORN_T_HOME $/home/u $$"},
      {"$${TOKEN}", vars, "${TOKEN}"},
      {"$1x $12 ${1}", none, "onex one2 one"},
      {"[$*$#$@$!$?$-]", none, "[]"},
      {"[${}]", none, "[]"},
      {"a ${VORN_T_HOME b", none, "a VORN_T_HOME b"},
      {"a ${ $VORN_T_HOME", none, "a  /home/u"},  // the scan goes on after the dropped "${"
      {"${VORN T}", none, ""},
      {"${VORN_T_EQ=B}", none, ""},  // no variable has '=' in its name
      {"cost 5$", none, "cost 5$"},
      {"$", none, "$"},
      {"$ x $.y $/ $%", none, "$ x $.y $/ $%"},
      {"$\xc3\xa9", none, "$\xc3\xa9"},
      {"no references", none, "no references"},
      // Test variables only in the braced form, before the environment.
      {"type ${TOKEN}", vars, "type x y"},
      {"type $TOKEN", vars, "type "},
      {"start :${VORN_T_PORT} server", vars, "start :2222 server"},
      {"start :$VORN_T_PORT server", vars, "start :1111 server"},
      {"${A}-${A}${A}", vars, "1-11"},
      {"${REF}", vars, "$VORN_T_HOME"},  // what a variable holds is not expanded again
      {"${NEST}", vars, "${A}"},
      {"${VORN_T_HOME}", vars, "/home/u"},
      {"${MISSING}", vars, ""},
      {"fill ${QUOTED}", vars, "fill say \"hi\""},
  };
  for (const auto& c : cases) EXPECT_EQ(expandVars(c.in, c.vars), c.out) << c.in;
}

// Values that hold references, nested twenty deep and doubling at each
// level, are put in as they are: one pass, in time linear in the line.
TEST(ExpandVars, ValuesAreNeverExpandedAgain) {
  testVars vars = {{"V0", "x"}};
  // Doubled braces are literal in the format string, so for i = 1 the value is "${V0}${V0}".
  // Expanding these again down to V0 would produce 2 to the power of 20, or 1,048,576, copies of
  // x.
  for (int i = 1; i <= 20; i++) vars[fmt::format("V{}", i)] = fmt::format("${{V{0}}}${{V{0}}}", i - 1);
  EXPECT_EQ(expandVars("${V20}", vars), "${V19}${V19}");
  std::string line, want;
  // Builds a line of 700,000 characters that must shrink to 200,000.
  for (int i = 0; i < 100000; i++) {
    line += "${V0}$$";
    want += "x$";
  }
  EXPECT_EQ(expandVars(line, vars), want);
}

// A shell line goes to the shell as written, "$$" a dollar sign as on any
// line; the test's variables go into its environment, those whose names a
// shell reads.
TEST(ShellLines, TextAsWrittenAndVariablesInTheEnvironment) {
  // Only pairs of dollar signs change, inside quotes too; ${T} and $(date) are left for the shell
  // to handle.
  struct {
    const char* in;
    const char* out;
  } texts[] = {
      {"echo \"${T}\" $T ${VORN_PORT}", "echo \"${T}\" $T ${VORN_PORT}"},
      {"echo $$HOME 'cost $$5' $$$$", "echo $HOME 'cost $5' $$"},
      {"printf '%s' \"$(date)\" $", "printf '%s' \"$(date)\" $"},
  };
  for (const auto& t : texts) EXPECT_EQ(shellText(t.in), t.out) << t.in;
  // The value with $(touch x) is passed on unchanged, as a shell does not run commands found in
  // the result of a variable. Names with a hyphen, a leading digit or no characters are left out.
  testVars vars = {{"T", "Order $(touch x) done"}, {"VORN_PORT", "9333"}, {"order-id", "7"},
                   {"1st", "x"}, {"_a1", "y"}, {"", "z"}};
  EXPECT_EQ(shellEnvironment(vars),
            (std::vector<std::string>{"T=Order $(touch x) done", "VORN_PORT=9333", "_a1=y"}));
}

// Quotes group characters and may open in the middle of a word, so x"y z"w is one word. Only space
// and tab separate words; a no-break space stays inside one. A backslash has an effect only before
// a quote.
TEST(ParseLine, Words) {
  struct {
    std::string in, verb;
    Words args;
  } cases[] = {
      {"", "", {}},
      {"   ", "", {}},
      {"\"\"", "", {}},
      {"\"\" \"\"  click", "", {"", "click"}},
      {"click Login", "click", {"Login"}},
      {"  click   Login  ", "click", {"Login"}},
      {"click Login # the button", "click", {"Login", "#", "the", "button"}},
      {"fill \"Email address\" \"a b\"", "fill", {"Email address", "a b"}},
      {"fill Email \"\"", "fill", {"Email", ""}},
      {"fill \"\" x", "fill", {"", "x"}},
      {"fill a\"\"", "fill", {"a"}},
      {"type \"unclosed  rest", "type", {"unclosed  rest"}},
      {"x\"y z\"w", "xy zw", {}},
      {"a\tb c", "a", {"b", "c"}},
      {"\tclick\t\tSend\t", "click", {"Send"}},
      {"type \"a\tb\"", "type", {"a\tb"}},
      {"say it's 'quoted text'", "say", {"it's", "'quoted", "text'"}},
      {"a\xc2\xa0" "b", "a\xc2\xa0" "b", {}},
      {"assert text Say \\\"hi\\\"", "assert", {"text", "Say", "\"hi\""}},
      {"type \"a \\\"b\\\" c\"", "type", {"a \"b\" c"}},
      {"js a\\b \\\\n", "js", {"a\\b", "\\\\n"}},
  };
  for (const auto& c : cases) {
    auto w = parseLine(c.in);
    // The first word always goes to verb, even an empty quoted one, so a line of just "" looks the
    // same as a blank line.
    EXPECT_EQ(w.verb, c.verb) << c.in;
    EXPECT_EQ(w.args, c.args) << c.in;
  }
}

// Splitting sees the expanded text, so a space from a variable separates words unless the
// reference stands in quotes.
TEST(ParseLine, ExpansionComesFirst) {
  const testVars vars = {{"TOKEN", "x y"}};
  struct {
    std::string in;
    Words args;
  } cases[] = {
      {"type ${TOKEN}", {"x", "y"}},
      {"type \"${TOKEN}\"", {"x y"}},
  };
  for (const auto& c : cases) {
    auto w = parseLine(expandVars(c.in, vars));
    EXPECT_EQ(w.verb, "type");
    EXPECT_EQ(w.args, c.args) << c.in;
  }
}

}  // namespace
