// Paged volume memory: a volume that does not fit in memory lives in a temporary file, one page per
// slice, and is mapped one page (or a run of its rows) at a time.
//
// MemManager owns the file: it is made with the prefix "Tar" in the temporary folder and removed from
// that folder at once, so that nothing is left behind however the program ends (the open descriptor
// keeps the file until the manager closes it); it is reserved on disk in full when it is created (so
// that a full disk is a clean failure here, never a fault when a page is written later). Page n holds the bytes
// [n * PageBytes(), (n + 1) * PageBytes()); row r of a page begins at r * RowBytes(); pages are
// multiples of the allocation granularity so that every page, and every block of one, maps at its own
// offset.
//
// MemPage attaches one page (or a run of its rows) as an 8-bit, 16-bit or float CImg, so that every
// image operation works on a page. Several threads may attach different pages of one manager at once,
// each with its own MemPage; the manager is only read by them. Initialising and closing a manager
// happen while none of its pages is attached.
//
// How pages reach the address space: by default the file is mapped once, whole, when it is created,
// and attaching a page is then only a pointer into that mapping. The kernel keeps in memory what is
// used and writes back and drops the rest, so this needs address space, not memory, for the whole
// volume; and attaching costs no system call, no page-table rebuild and no cross-CPU TLB flush when
// many threads attach and detach. Where the address space refuses the whole mapping (a ulimit), or
// when asked, every attach maps its own view of just the blocks it needs, as the file layout allows.
// In the whole-file mapping a read-only attach is not write-protected; it is a promise of the caller.
//
// Operations return non-zero on success. The optional text buffer (kMemTextSize characters) is emptied
// first and receives the message of a failure.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/image.h"
#include "platform/memory.h"
#include "platform/rect_types.h"

inline constexpr size_t kMemTextSize = 512;

enum class PageMapping {
  kWholeFile,  // one mapping of the file, made when it is created
  kPerAttach,  // one view per attached page or run of rows
};

class MemManager {
 public:
  MemManager() = default;
  ~MemManager() { CloseMapping(); }
  MemManager(const MemManager&) = delete;
  MemManager& operator=(const MemManager&) = delete;

  // Pages of size.cx x size.cy pixels of 1 (8-bit), 2 (16-bit) or 4 (float) bytes with rows aligned
  // as CImg aligns them. `folder` is the preferred temporary folder; when it is empty or missing the
  // system's ($TMPDIR, else /tmp) is used.
  int32_t InitMemManager(int32_t pageCount, ISize size, int32_t alignment, int32_t bytesPerPixel,
                         const std::string& folder, char* text = nullptr);
  // Creates, unlinks, reserves and opens the temporary file of pageCount pages of pageBytes (rounded up
  // to the granularity). Any previous file is closed first.
  int32_t CreateMapping(int32_t pageCount, uint64_t pageBytes, const std::string& folder, char* text = nullptr);
  // Closes the file, which frees it; always 1. The manager can be initialised again afterwards.
  int32_t CloseMapping();
  // The whole page (firstBlock and blockCount 0) or blockCount granularity blocks of it from block
  // firstBlock, for reading when readOnly is non-zero: a pointer into the whole-file mapping, or a view
  // mapped into `view`. Null on failure.
  void* MapPage(int32_t pageIndex, int32_t readOnly, uint64_t firstBlock, uint64_t blockCount,
                platform::MappedView& view, char* text) const;

  // The mapping asked for from the next CreateMapping on (kWholeFile by default), and the one in use.
  void SetPageMapping(PageMapping mapping) { m_wanted = mapping; }
  PageMapping Mapping() const { return m_whole.IsMapped() ? PageMapping::kWholeFile : PageMapping::kPerAttach; }

  bool IsOpen() const { return m_fd >= 0; }
  uint32_t Granularity() const { return m_granularity; }
  int32_t PageCount() const { return m_pageCount; }
  uint64_t PageBytes() const { return m_pageBytes; }
  // The name the file was made under, for messages: the folder no longer lists it.
  const std::string& Path() const { return m_path; }
  // The open file, -1 when none.
  int Descriptor() const { return m_fd; }
  // The errno of the system call that failed the last CreateMapping (ENOSPC for a full disk, EFBIG past
  // a file-size limit), 0 when it succeeded or failed for another reason; CloseMapping keeps it.
  int FailureError() const { return m_failureError; }
  // The start of the whole-file mapping (page n at n * PageBytes()), null when pages are mapped per attach.
  uint8_t* WholeMapping() const { return m_whole.IsMapped() ? static_cast<uint8_t*>(m_whole.Data()) : nullptr; }
  ISize Size() const { return m_size; }
  int32_t Alignment() const { return m_alignment; }
  int32_t BytesPerPixel() const { return m_bytesPerPixel; }
  uint64_t RowBytes() const { return m_rowBytes; }

 private:
  int m_fd = -1;  // the open temporary file; -1 when none
  int m_failureError = 0;
  platform::MappedView m_whole;  // the whole file, unless pages are mapped per attach
  PageMapping m_wanted = PageMapping::kWholeFile;
  uint32_t m_granularity = 0;
  int32_t m_pageCount = 0;
  uint64_t m_pageBytes = 0;
  std::string m_path;
  ISize m_size{0, 0};
  int32_t m_alignment = 0;
  int32_t m_bytesPerPixel = 0;
  uint64_t m_rowBytes = 0;
};

class MemPage {
 public:
  MemPage() = default;
  ~MemPage() { DetachPage(); }
  MemPage(const MemPage&) = delete;
  MemPage& operator=(const MemPage&) = delete;

  // Maps page `pageIndex` of `manager` and attaches the plane of its pixel size: the whole page when
  // firstRow and rowCount are both 0, else rowCount rows from page row firstRow (plane row 0 is page row
  // firstRow). readOnly 0 maps for writing. Written pages go back to the file as the kernel writes
  // back any shared mapping; a scratch file gains nothing from waiting for that at the detach.
  int32_t AttachPage(MemManager* manager, int32_t pageIndex, int32_t readOnly, int32_t firstRow, int32_t rowCount,
                     char* text = nullptr);
  void DetachPage();

  void* View() const { return m_start; }
  uint64_t BytesMapped() const { return m_bytesMapped; }
  const MemManager* Owner() const { return m_owner; }
  int32_t ReadOnly() const { return m_readOnly; }

  // The planes never own their pixels; at most one is attached.
  CImg8 m_plane8;
  CImg16 m_plane16;
  CImgF m_planeF;

 private:
  platform::MappedView m_view;  // the page's own view, when pages are mapped per attach
  void* m_start = nullptr;      // the mapped page or blocks; null when detached
  uint64_t m_bytesMapped = 0;   // length of a row-mode view; 0 when the whole page is mapped
  MemManager* m_owner = nullptr;
  int32_t m_readOnly = 1;
};
