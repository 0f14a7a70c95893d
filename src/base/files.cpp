/*
 * Writes and reads whole files through POSIX descriptors, and works out paths by text and
 * std::filesystem. Both writers send their bytes through writeAll and turn its error, or that of
 * close, into one message naming the path. writeFile writes in place, while replaceFileSafely
 * completes a temporary file first and only then renames it, so path never shows half the data.
 */
#include "base/files.h"
#include "base/text.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Error errnoError() { return Error{std::strerror(errno)}; }

}  // namespace

Result<void> writeFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(fmt::format("failed to write {}: {}", path, std::strerror(errno)));
  auto r = writeAll(fd, data);
  // close can report a write error that write itself did not; an earlier failure keeps its own
  // cause.
  if (::close(fd) != 0 && r) r = std::unexpected(errnoError());
  if (!r) return fail(fmt::format("failed to write {}: {}", path, r.error().text));
  return {};
}

Result<void> replaceFileSafely(const std::string& path, std::string_view data, unsigned mode) {
  // Beside path, so that rename stays within one file system; mkostemp fills in the X's in place.
  std::string tmp = path + ".XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("failed to write {}: {}", path, std::strerror(errno)));
  Result<void> r;
  // mkostemp creates the file with owner-only permissions. fchmod sets mode exactly, untouched by
  // the umask.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) r = std::unexpected(errnoError());
  if (r) r = writeAll(fd, data);
  if (::close(fd) != 0 && r) r = std::unexpected(errnoError());
  // rename replaces a symbolic link at path itself instead of following it.
  if (r && ::rename(tmp.c_str(), path.c_str()) != 0) {
    // The cause is stored before lstat runs, since that call may overwrite errno.
    r = std::unexpected(errnoError());
    struct stat st {};
    if ((errno == EPERM || errno == EACCES) && ::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid())
      r = fail(fmt::format("it belongs to another user (uid {})", st.st_uid));
  }
  // Whichever step failed, the temporary file is removed and whatever stood at path is left as it
  // was.
  if (!r) {
    ::unlink(tmp.c_str());
    return fail(fmt::format("failed to write {}: {}", path, r.error().text));
  }
  return {};
}

std::optional<std::string> readOwnFile(const std::string& path, size_t limit) {
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // The checks ask the open descriptor, not the path, so the file that passes them is the one that
  // is read.
  bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              static_cast<uint64_t>(st.st_size) <= limit;
  std::optional<std::string> out;
  if (ours) {
    out.emplace();
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // A read error drops what was gathered: the caller gets the whole file or nothing.
      if (n < 0) out.reset();
      if (n <= 0) break;
      out->append(buf, static_cast<size_t>(n));
      if (out->size() > limit) {  // it grew while we read
        out.reset();
        break;
      }
    }
  }
  ::close(fd);
  return out;
}

std::string tempDir() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? std::string(t) : std::string("/tmp");
}

Result<std::string> absolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return fail(fmt::format("cannot make {} absolute: {}", quote(path), ec.message()));
  // Normalizing "/a/b/.." gives "/a/" with its slash, which the loop takes off; the size test
  // keeps "/" itself.
  std::string s = abs.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void removeTree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (ec) std::filesystem::remove_all(dir, ec);
}

std::string inFolder(std::string_view dir, const std::string& path) {
  if (dir.empty() || path.empty() || path.starts_with('/')) return path;
  return joinPath(dir, path);
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty()) return std::string(name);
  // "a//" and "b" give "a/b", and "/" and "etc" give "/etc" rather than "//etc".
  if (out != "/") out += '/';
  out += name;
  return out;
}

Result<void> writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errnoError());
    if (n == 0) return fail("nothing written");
    // write may take only part: if 4 of 10 bytes went out, the next round sends the other 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<void> readableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0)
    return fail(fmt::format("cannot read {}: {}", path, std::strerror(errno)));
  if (S_ISDIR(st.st_mode)) return fail(fmt::format("cannot read {}: it is a directory", path));
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("cannot read {}: it is not a regular file", path));
  return {};
}
