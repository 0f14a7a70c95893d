// Files: writing whole files, safely where others share the directory, and
// reading back the small files that are our own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"

// Creates or truncates path and writes data, permission bits 0644.
// Fails with "failed to write <path>: <cause>".
Result<void> writeFile(const std::string& path, std::string_view data);

// Writes all of data to fd, as many writes as that takes.
Result<void> writeAll(int fd, std::string_view data);

// Replaces path with a file holding data (0644) without following a symbolic
// link at path: the bytes go to a new file in the same directory, which is then
// renamed over path. For files in shared directories such as /tmp. Fails
// with "failed to write <path>: <cause>"; when another user's file stands at
// path in a directory that protects it, the cause says so. mode 0600 keeps
// what only we may read.
Result<void> replaceFileSafely(const std::string& path, std::string_view data, unsigned mode = 0644);

// Reads a whole file that is our own: a regular file (not a symbolic link,
// named pipe or device, which could block or lead elsewhere) owned by the
// effective user and at most limit bytes long. Anything else, like a missing
// or unreadable file, gives nothing. Never blocks on what lies at path.
std::optional<std::string> readOwnFile(const std::string& path, size_t limit);

// path made absolute against the working directory, with . and .. resolved
// by name alone (a symbolic link before .. is not followed).
Result<std::string> absolutePath(const std::string& path);

// TMPDIR, or "/tmp" when it is unset or empty.
std::string tempDir();

// Whether path names a regular file that this process may read. Fails with
// "cannot read PATH: " and why ("No such file or directory", "it is a
// directory", ...).
Result<void> readableFile(const std::string& path);

// Removes dir and everything in it, and tries once more when that failed:
// a browser that is being ended may still write into its profile.
void removeTree(const std::string& dir);

// Joins two path pieces with one slash.
std::string joinPath(std::string_view dir, std::string_view name);

// path as read from dir: an absolute path (or any path, when dir is empty)
// as it is, a relative one joined to dir.
std::string inFolder(std::string_view dir, const std::string& path);
