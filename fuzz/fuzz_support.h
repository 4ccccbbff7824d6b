// What every fuzz target shares: the input becomes a file (or several) in a private folder, and the
// reader is called on that file as the program calls it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Pixel buffers that the targets size from a file's own header stay below this; a header asking for
// more is still handed to the readers that size their own buffers.
inline constexpr int64_t kMaxBufferBytes = int64_t{16} << 20;

// This process's folder for the inputs, emptied between runs.
const std::string& Folder();
// Writes `bytes` as `name` in Folder() and returns its path.
std::string WriteInput(const std::string& name, std::string_view bytes);
// Removes every file of Folder().
void ClearFolder();

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at each "\n--file--\n" (the marker the seeds and dictionaries use), at most `parts` pieces.
std::vector<std::string_view> SplitInput(std::string_view input, size_t parts);
inline constexpr std::string_view kFileMarker = "\n--file--\n";

// The first byte picks one of `count` choices; the rest is the file.
inline size_t TakeChoice(std::string_view& input, size_t count) {
  if (input.empty()) return 0;
  const size_t choice = static_cast<uint8_t>(input.front()) % count;
  input.remove_prefix(1);
  return choice;
}

// An output buffer of the product of `factors` bytes (header fields: any of them may be huge or
// negative), not cleared (the readers must fill what they deliver; AddressSanitizer marks its ends), or
// empty when that is more than the targets allocate.
class Buffer {
 public:
  Buffer(std::initializer_list<int64_t> factors);
  uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

}  // namespace fuzz
