#include "formats/output_file.h"

#include <cstring>

#include "platform/paths.h"

namespace {
constexpr size_t kBufferBytes = size_t{1} << 20;
}

OutputFile::~OutputFile() {
  if (created_ && !committed_) {
    file_.Close();
    platform::RemoveFile(path_);
  }
}

int OutputFile::Create() {
  const int cause = file_.Open(path_, platform::OpenMode::kCreate);
  created_ = cause == platform::kCauseNone;
  return cause;
}

void OutputFile::Write(const void* data, size_t bytes) {
  if (buffer_.size() + bytes > kBufferBytes) FlushBuffer();
  if (bytes >= kBufferBytes) {
    file_.Write(data, bytes);
    return;
  }
  if (buffer_.capacity() == 0) buffer_.reserve(kBufferBytes);
  const auto* p = static_cast<const uint8_t*>(data);
  buffer_.insert(buffer_.end(), p, p + bytes);
}

void OutputFile::FlushBuffer() {
  if (buffer_.empty()) return;
  file_.Write(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void OutputFile::Commit() {
  FlushBuffer();
  file_.Close();
  committed_ = true;
}
