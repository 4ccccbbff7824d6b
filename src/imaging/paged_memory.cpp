#include "imaging/paged_memory.h"

#include <cstring>
#include <limits>
#include <unistd.h>

#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

constexpr const char* kTempPrefix = "Tar";

template <class... Args>
void SetText(char* text, const char* format, Args... args) {
  if (text) platform::FormatCInto(text, kMemTextSize, format, args...);
}

void ClearText(char* text) {
  if (text) text[0] = '\0';
}

void InvalidPageRange(char* text, int32_t pageIndex, int32_t pageCount) {
  SetText(text, "Failed mapping view at %d (of %d). Invalid file handle or invalid page range?", pageIndex,
          pageCount);
}

// Huge folios pay off for a file of very many pages: a sagittal cut touches a few bytes in each page of
// the file, and over 1 GiB of small pages the address translation of those 256 Ki pages made a click
// of the app benchmark 2-20 ms slower. A fresh 2 MiB folio, though, comes only from a free 2 MiB block,
// which a virtual machine's host may have taken back and supplies again on the first write: filling a
// file of them took this machine three to six times as long, and a 64-slice start spent up to 0.35 s
// more of system time on its 32 MiB. Below this size the cuts are cheap on small pages and the fill is
// what the user waits for.
constexpr uint64_t kHugePagesFrom = uint64_t{256} << 20;

void AdvisePageSize(void* mapping, size_t bytes) {
  if (bytes >= kHugePagesFrom) platform::PreferHugePages(mapping, bytes);
  else platform::PreferSmallPages(mapping, bytes);
}

uint64_t RoundUp(uint64_t value, uint64_t multiple) {
  const uint64_t rest = value % multiple;
  return rest == 0 ? value : value + (multiple - rest);
}

}  // namespace

int32_t MemManager::InitMemManager(int32_t pageCount, ISize size, int32_t alignment, int32_t bytesPerPixel,
                                   const std::string& folder, char* text) {
  ClearText(text);
  if (size.cx < 1 || size.cy < 1 || alignment < 1 || bytesPerPixel < 1) return 0;
  // The same rule as the image container's, so that an attached plane has the page's row stride.
  const int64_t rowBytes = AlignedRowBytes(int64_t{size.cx} * bytesPerPixel, alignment);
  if (rowBytes > std::numeric_limits<int32_t>::max()) return 0;
  m_rowBytes = static_cast<uint64_t>(rowBytes);
  if (!CreateMapping(pageCount, m_rowBytes * static_cast<uint64_t>(size.cy), folder, text)) return 0;
  m_alignment = alignment;
  m_bytesPerPixel = bytesPerPixel;
  m_size = size;
  return 1;
}

int32_t MemManager::CreateMapping(int32_t pageCount, uint64_t pageBytes, const std::string& folder, char* text) {
  m_failureError = 0;
  if (pageCount <= 0 || pageBytes == 0) return 0;
  CloseMapping();
  m_granularity = static_cast<uint32_t>(platform::AllocationGranularity());
  m_pageCount = pageCount;
  m_pageBytes = RoundUp(pageBytes, m_granularity);
  if (m_pageBytes > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / static_cast<uint64_t>(pageCount))
    return 0;
  const auto fileBytes = static_cast<int64_t>(m_pageBytes * static_cast<uint64_t>(pageCount));

  const std::string dir = !folder.empty() && platform::IsFolder(folder) ? folder : platform::DefaultTempFolder();
  int error = 0;
  const int fd = platform::CreateTempFile(dir, kTempPrefix, m_path, error);
  if (fd < 0) {
    m_failureError = error;
    SetText(text, "Failed creating temporary file in %s, code %d.", dir.c_str(), error);
    return 0;
  }
  // The file leaves its folder at once: the descriptor and the mappings keep it, and the system frees it
  // when the last of them goes, also when the program is killed. The name stays for messages only.
  platform::RemoveFile(m_path);
  // Reserving the whole file now is what makes a full disk a failure here and not a SIGBUS when a
  // mapped page is first written.
  error = platform::Preallocate(fd, fileBytes);
  if (error != 0) {
    m_failureError = error;
    SetText(text, "Failed reserving %lld bytes for temporary file %s, code %d (%s).",
            static_cast<long long>(fileBytes), m_path.c_str(), error, std::strerror(error));
    ::close(fd);
    m_path.clear();
    return 0;
  }
  m_fd = fd;
  // Without the whole mapping every attach maps its own view (see the header).
  if (m_wanted == PageMapping::kWholeFile && m_whole.Map(m_fd, 0, static_cast<size_t>(fileBytes), true) == 0)
    AdvisePageSize(m_whole.Data(), static_cast<size_t>(fileBytes));
  return 1;
}

int32_t MemManager::CloseMapping() {
  m_whole.Unmap();
  if (m_fd >= 0) ::close(m_fd);  // the file has no name: this frees it
  m_fd = -1;
  m_path.clear();
  m_pageCount = 0;
  m_pageBytes = 0;
  m_size = ISize{0, 0};
  return 1;
}

void* MemManager::MapPage(int32_t pageIndex, int32_t readOnly, uint64_t firstBlock, uint64_t blockCount,
                          platform::MappedView& view, char* text) const {
  view.Unmap();
  if (m_fd < 0 || static_cast<uint32_t>(pageIndex) >= static_cast<uint32_t>(m_pageCount)) {
    InvalidPageRange(text, pageIndex, m_pageCount);
    return nullptr;
  }
  uint64_t offset = static_cast<uint64_t>(pageIndex) * m_pageBytes;
  uint64_t length = m_pageBytes;
  if (firstBlock != 0 || blockCount != 0) {
    // Blocks past the page would reach into the next page or past the end of the file.
    const uint64_t blocks = m_pageBytes / m_granularity;
    if (blockCount == 0 || firstBlock >= blocks || blockCount > blocks - firstBlock) {
      InvalidPageRange(text, pageIndex, m_pageCount);
      return nullptr;
    }
    offset += firstBlock * m_granularity;
    length = blockCount * m_granularity;
  }
  if (m_whole.IsMapped()) return static_cast<uint8_t*>(m_whole.Data()) + offset;
  const int error = view.Map(m_fd, static_cast<int64_t>(offset), static_cast<size_t>(length), readOnly == 0);
  if (error != 0) {
    SetText(text, "Failed mapping view at %d, code %d.", pageIndex, error);
    return nullptr;
  }
  return view.Data();
}

int32_t MemPage::AttachPage(MemManager* manager, int32_t pageIndex, int32_t readOnly, int32_t firstRow,
                            int32_t rowCount, char* text) {
  ClearText(text);
  DetachPage();
  if (manager == nullptr) {
    SetText(text, "Null pointer to MemManager.");
    return 0;
  }
  if (pageIndex < 0 || pageIndex >= manager->PageCount()) {
    SetText(text, "Invalid range. Page %d required out of %d.", pageIndex, manager->PageCount());
    return 0;
  }
  m_readOnly = readOnly;

  const ISize size = manager->Size();
  int32_t rows = size.cy;
  uint64_t offsetInView = 0;
  if (firstRow == 0 && rowCount == 0) {
    m_start = manager->MapPage(pageIndex, readOnly, 0, 0, m_view, text);
  } else {
    if (firstRow < 0 || rowCount <= 0 || int64_t{firstRow} + rowCount > size.cy) {
      InvalidPageRange(text, pageIndex, manager->PageCount());
      return 0;
    }
    if (!manager->IsOpen()) return 0;
    const uint64_t granularity = manager->Granularity();
    const uint64_t begin = static_cast<uint64_t>(firstRow) * manager->RowBytes();
    const uint64_t end = (static_cast<uint64_t>(firstRow) + static_cast<uint64_t>(rowCount)) * manager->RowBytes();
    const uint64_t firstBlock = begin / granularity;
    const uint64_t blocks = (end - 1) / granularity - firstBlock + 1;
    m_start = manager->MapPage(pageIndex, readOnly, firstBlock, blocks, m_view, text);
    if (m_start) m_bytesMapped = blocks * granularity;
    offsetInView = begin % granularity;
    rows = rowCount;
  }
  if (m_start == nullptr) return 0;
  m_owner = manager;
  uint8_t* start = static_cast<uint8_t*>(m_start) + offsetInView;

  int32_t attached = 0;
  const ISize planeSize{size.cx, rows};
  switch (manager->BytesPerPixel()) {
    case 1:
      attached = m_plane8.AttachBuffer(start, planeSize, manager->Alignment(), nullptr, 0);
      break;
    case 2:
      attached = m_plane16.AttachBuffer(reinterpret_cast<uint16_t*>(start), planeSize, manager->Alignment(), nullptr, 0);
      break;
    case 4:
      attached = m_planeF.AttachBuffer(reinterpret_cast<float*>(start), planeSize, manager->Alignment(), nullptr, 0);
      break;
    default:
      break;
  }
  if (!attached) {
    // The view stays recorded; the next DetachPage releases it.
    SetText(text, "Failed attaching memory: %d bytes, aligned width: %d, size %d x %d.", manager->BytesPerPixel(),
            manager->Alignment(), size.cx, size.cy);
    return 0;
  }
  return 1;
}

void MemPage::DetachPage() {
  m_plane8.FreeImage();
  m_plane16.FreeImage();
  m_planeF.FreeImage();
  m_view.Unmap();  // without touching the owner, which may be gone already
  m_start = nullptr;
  m_bytesMapped = 0;
  m_owner = nullptr;
}
