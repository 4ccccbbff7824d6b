// Opening a file for reading without ever waiting on it.
//
// A named pipe that no program writes holds a plain open for good, and a device such as /dev/zero never
// ends a read of the whole file: a reader given one in a dataset's place would hang. Every reader opens
// through OpenForReading (File::Open with OpenMode::kRead does), which opens without blocking, judges
// the file by the descriptor that open gave (so a file swapped in after any earlier look is the one
// judged, and nothing is read from it) and keeps it only when it is a regular file.
#pragma once

#include <string>

struct stat;

namespace platform {

// Returns the descriptor (blocking, close-on-exec), or -1 with errno: EISDIR for a folder, EINVAL for any
// other file that is not a regular file. `opened` (optional) receives its status.
int OpenForReading(const std::string& path, struct ::stat* opened = nullptr);

// For the user, when `path` is there and is not a regular file, what it is: "a named pipe, not a regular
// file" ("a socket", "a device", "a folder"); empty for a regular file or none.
std::string NonRegularFileText(const std::string& path);

// For the user, when `path` is a name that the system cannot follow to a file, the system's reason: "Too
// many levels of symbolic links" for a symbolic link loop. Empty when the name leads to a file (of any
// kind) or to none at all (a missing file, a link to one): readers report those themselves.
std::string UnreachableFileText(const std::string& path);

// `reason` (a reader's failure text) with what `file` is when it is not a regular file, as
// "invalid file (a named pipe, not a regular file)", or with the system's reason when its name leads to
// no file, as "generic error (Too many levels of symbolic links)"; `reason` alone otherwise.
std::string ReasonWithFileKind(const std::string& reason, const std::string& file);

}  // namespace platform
