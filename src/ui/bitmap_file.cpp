#include "ui/bitmap_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file.h"
#include "platform/memory.h"
#include "platform/paths.h"

namespace {

constexpr uint32_t kHeadersBytes = sizeof(DibFileHeader) + sizeof(DibInfoHeader);

bool WriteAll(int fd, const void* data, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t n = ::write(fd, p, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

// The mode a newly created file would get: 0666 less the process's umask (read without changing it).
mode_t NewFileMode() {
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(0666 & ~mask);
  }
  return 0644;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

uint32_t Dib24RowBytes(int32_t width) {
  return static_cast<uint32_t>((static_cast<uint64_t>(width) * 3 + 3) / 4 * 4);
}

bool MakeDib24Header(int32_t width, int32_t height, DibInfoHeader& header) {
  if (width <= 0 || height <= 0) return false;
  const uint64_t imageBytes = uint64_t{Dib24RowBytes(width)} * static_cast<uint64_t>(height);
  if (imageBytes > std::numeric_limits<uint32_t>::max() - kHeadersBytes) return false;
  header = DibInfoHeader{};
  header.biWidth = width;
  header.biHeight = height;
  header.biBitCount = 24;
  header.biSizeImage = static_cast<uint32_t>(imageBytes);
  header.biXPelsPerMeter = 1;
  header.biYPelsPerMeter = 1;
  return true;
}

void ConvertToDib24(const uint8_t* bgrx, int32_t width, int32_t height, size_t stride, uint8_t* out) {
  const size_t rowBytes = Dib24RowBytes(width);
  for (int32_t i = 0; i < height; ++i) {
    const uint8_t* src = bgrx + static_cast<size_t>(height - 1 - i) * stride;
    uint8_t* dst = out + static_cast<size_t>(i) * rowBytes;
    for (int32_t x = 0; x < width; ++x, src += 4, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
    std::memset(dst, 0, rowBytes - static_cast<size_t>(width) * 3);
  }
}

bool WriteDib24File(const std::string& path, const uint8_t* bgrx, int32_t width, int32_t height, size_t stride) {
  DibInfoHeader info;
  if (path.empty() || !bgrx || !MakeDib24Header(width, height, info)) return false;
  std::vector<uint8_t> pixels(info.biSizeImage);
  ConvertToDib24(bgrx, width, height, stride, pixels.data());
  DibFileHeader file;
  file.bfSize = info.biSizeImage + kHeadersBytes;
  file.bfOffBits = kHeadersBytes;

  std::string temp;
  int error = 0;
  const int fd = platform::CreateTempFile(FolderOf(path), ".pk_bmp_", temp, error);
  if (fd < 0) return false;
  struct stat existing {};
  const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
  const bool written = WriteAll(fd, &file, sizeof file) && WriteAll(fd, &info, sizeof info) &&
                       WriteAll(fd, pixels.data(), pixels.size()) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || platform::RenameFile(temp, path) != platform::kCauseNone) {
    platform::RemoveFile(temp);
    return false;
  }
  return true;
}
