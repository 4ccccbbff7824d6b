// Small text files that several threads and processes read and change at once: INI files (dataset logs,
// VOI lists, settings) and the registry store.
//
// A writer locks the file's folder (flock on a descriptor of the folder: no lock file is left beside the
// user's files, and the lock stays valid across the rename that replaces the file), re-reads the file,
// changes it and renames a complete temporary file from the same folder over it. Readers therefore always
// see either the old or the new contents, and no writer loses another's change.
//
// Where a rename would do harm the file is rewritten in place under the lock instead: when its folder is
// not writable (but the file is) and when the file has further hard links (a rename would split them).
// In-place rewrites reserve the space first, so a full disk leaves the old contents, and take an
// exclusive lock on the file itself, which readers wait for with a shared one.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

namespace platform {

// Reads the whole file under a shared lock. Returns 0, or the errno (ENOENT when it is missing,
// EISDIR for a folder). `opened` (optional) receives the status of the file as it was opened, before
// its bytes were read.
int ReadSharedFile(const std::string& path, std::string& contents, struct stat* opened = nullptr);

enum class SharedFileEdit {
  kKeep,     // nothing to write
  kReplace,  // write `replacement`
  kDelete,   // delete the file
};

// Called under the lock with the current contents (empty and exists = false when the file is missing).
using SharedFileEditor =
    std::function<SharedFileEdit(const std::string& current, bool exists, std::string& replacement)>;

// Changes a file under the folder lock. Symbolic links are followed: the change goes to the link's
// target, the link stays. A replaced file keeps its permission bits (and owner, where allowed); a new
// file gets 0666 less the umask. A file without any write permission bit counts as read-only, also for
// root. Returns 0 or the errno of the failure (noted as LastWriteError too); on failure the old file is
// untouched.
int EditSharedFile(const std::string& path, const SharedFileEditor& editor);

// The file a write to `path` changes: `path` with every symbolic link of its last component followed
// (the target need not exist yet). Returns 0 or the errno (ELOOP).
int ResolveWriteTarget(const std::string& path, std::string& target);

// A new, empty file ".<name>.~XXXXXX" in `folder` for a file to be renamed into the place of `name`,
// open for reading and writing. It is created with 0666, so the kernel gives it what a new file of that
// name gets (0666 less the umask, or the folder's default ACL) without the umask being read. Returns the
// descriptor, or -1 with errno set.
//
// The writer holds the file's lock (flock) from its creation on, for as long as this descriptor or a
// duplicate of it is open: a writer that closes the descriptor before the rename keeps a duplicate until
// the file is renamed or removed. The suffix is one of a few fixed ones (a random one only while all of
// those are held), so a later write of `name` finds the temporaries that an earlier writer, ended before
// its rename, left behind, and removes them (RemoveLeftoverTemps) without listing the folder.
int CreateSiblingTemp(const std::string& folder, const std::string& name, std::string& tempPath);

// Removes the temporaries of `name` in `folder` (".<name>.~" and a fixed suffix) of this user that no living writer
// holds: files a writer ended before its rename left behind. Never another name's, never one whose lock
// a writer holds, never anything but a regular file.
void RemoveLeftoverTemps(const std::string& folder, const std::string& name);

// Opens `target`, an existing file that is not a regular file (a named pipe another program reads, a
// device), for writing in place: such a file is written as it stands, never replaced. The open never
// waits: a named pipe that no program has open for reading fails at once with ENXIO. The descriptor
// that is returned blocks on its writes as any other. Returns the descriptor, or -1 with errno set.
int OpenInPlaceTarget(const std::string& target);

// While it lives, a write on this thread into a pipe whose reader has gone fails with EPIPE instead of
// ending the program by SIGPIPE.
class PipeSignalGuard {
 public:
  PipeSignalGuard();
  ~PipeSignalGuard();
  PipeSignalGuard(const PipeSignalGuard&) = delete;
  PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

 private:
  bool wasPending_ = false, wasBlocked_ = false;
};

// Gives the file open on `fd` (a replacement about to be renamed over an old file) the old file's owner,
// where allowed, and its permission bits; the owner first, because a change of owner clears set-id bits.
// A file system that cannot hold them (the change refused with EPERM, ENOSYS or EOPNOTSUPP, as exFAT and
// FAT refuse it) keeps what it gives a new file. Returns 0 or the errno of the refused permission change.
int CopyOwnerAndMode(int fd, const struct stat& old);
// Gives the file open as `fd` the permission bits `mode`: 0 or the errno. A file system that keeps no
// modes of its own (exFAT, FAT: refused with EPERM, ENOSYS or EOPNOTSUPP) drops them, as the kernel's
// FAT driver does; any other refusal stays a failure.
int SetFileMode(int fd, unsigned mode);

}  // namespace platform
