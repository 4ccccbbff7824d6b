// A fresh hidden folder inside an output folder where a save writes its files before it moves them
// into place. The folder carries a mark file that the program writes when it makes the folder, and the
// save holds a lock on that mark for as long as it lives: the removal of abandoned staging folders takes
// only marked folders of this user whose mark it can lock itself, and removes them while it holds that
// lock. A folder a user made (no mark), one of another user, one of a running save and a user's copy of
// a staging folder under another name (its mark names the folder it was made as) all stay. The folder is
// recognised by its name, never by device numbers: a disk seen again under another number (a USB disk
// plugged in after another one, a share mounted again) or a copy of the whole output folder still holds
// the program's folder. A staging folder is renamed to a name of kRemovingPrefix before its files go, so
// that whatever a kill leaves of it, an empty folder included, is the program's by its name and goes
// with the next save. Nothing of the program's stays on file systems without RENAME_NOREPLACE or that
// keep an unlinked open file as a hidden one (FUSE drivers: exFAT, NTFS).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct KeptEarlierFiles;
struct FolderAtOpen;

class StagingFolder {
 public:
  // The entries the program keeps in a staging folder beside the files a save writes there.
  static constexpr const char* kMarkName = ".pallaskop-staging";   // the mark, and the lock
  static constexpr const char* kJournalName = ".pallaskop-journal";  // a replacement under way
  static constexpr const char* kAsideName = ".pallaskop-earlier";    // earlier files moved aside
  static constexpr const char* kRemovingPrefix = ".pallaskop-removing";  // before the staging folder's name
  static bool IsInternalName(std::string_view name);

  StagingFolder() = default;
  ~StagingFolder() { Discard(); }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // Makes `prefix` and six letters or digits (mkdtemp) in `folder` (empty: the working folder), writes
  // its mark and holds the mark's lock until Discard; 0 or the errno.
  int Begin(const std::string& folder, std::string_view prefix);
  // The fresh folder ("" before Begin).
  const std::string& Path() const { return path_; }
  // The fresh folder open for *at calls (-1 before Begin).
  int FolderFd() const { return dirFd_; }
  // `text` with every path in the fresh folder naming the file in `folder` instead (also after Discard).
  std::string AsPublished(std::string text) const;
  // Removes the fresh folder with the files still in it and lets go of the lock. A folder that still
  // holds a journal (a replacement that could not be undone) keeps its files for the next save.
  void Discard();

  // `prefix` followed by exactly six ASCII letters or digits.
  static bool IsStagingName(std::string_view name, std::string_view prefix);
  // Removes the staging folders in `folder` that saves ended by the system (a kill, a crash, a power
  // cut) left, with the files they hold: only folders named `prefix` and six letters or digits (any
  // hidden name for an empty `prefix`) that carry the program's mark, owned by this user, and whose
  // mark's lock no running save holds, in this process or another. A folder whose journal tells of a
  // replacement under way has that replacement finished or undone first; when it cannot be and the
  // folder still keeps earlier files, it stays (`kept`, when given, then says where and why), and one
  // that keeps none goes. A staging folder of an earlier version of the program stays, and is told in
  // `kept` while it keeps earlier files. What a removal ended by the system left of a folder of this user
  // (named kRemovingPrefix and the staging folder's name, the mark gone) goes too, with any file an I/O
  // error left in it: the save it belonged to went through. With `found` (an open), other users'
  // staging folders are looked at too, and what was put right is told there.
  static void RemoveAbandoned(const std::string& folder, std::string_view prefix,
                              std::vector<KeptEarlierFiles>* kept = nullptr, FolderAtOpen* found = nullptr);
  // Looks at the program's staging folders in `folder`, which cannot be written now (`error`), without
  // changing anything: what interrupted saves left there goes to `found`.
  static void LookAtAbandoned(const std::string& folder, int error, FolderAtOpen& found);
  // Whether `folder` may hold anything of the program's saves: a hidden folder that carries the mark,
  // one a removal left, or one of another user named as a staging folder that this user cannot look
  // into. One listing of the folder, and one look into each hidden folder.
  static bool MayHoldAny(const std::string& folder);

 private:
  std::string folder_, path_;
  int dirFd_ = -1, markFd_ = -1;
};

// Moves `from` to `to` without ever replacing a file: a name that is taken meanwhile stops the move
// (EEXIST) instead of losing what is there. On a file system without RENAME_NOREPLACE the check and the
// rename are apart (the callers hold the folder's lock or a name only the program gives). 0 or the errno.
int MoveWithoutReplacing(const std::string& from, const std::string& to);

// Whether the file system of `fd` keeps a file's inode number for as long as the file lives, across
// mounts too (ext4, XFS, Btrfs, tmpfs, NFS, F2FS, ZFS). FAT, exFAT and FUSE drivers make them up per
// mount (or per cached inode): there a file is known by its name, size and modification time alone.
bool KeepsInodeNumbers(int fd);

// Whether modification time `now` is `recorded` as a file system keeps it: the same, or `recorded`
// truncated to the coarser resolution `now` shows (2 s, 1 s, 10 ms, 1 ms, 1 us, 100 ns; FAT, exFAT,
// an ext4 of small inodes, NTFS keep less than the nanoseconds seen while the disk stayed mounted).
bool SameModificationTime(long long now, long long recorded);

// `text` with every path in `from` (a folder) naming the file of that name in `to` instead.
std::string WithFolderRenamed(std::string text, const std::string& from, const std::string& to);

}  // namespace platform
