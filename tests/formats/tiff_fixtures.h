// Helpers of the TIFF tests: little-endian fields of a file as bytes, the IFD of a file we wrote, and
// tifffile (numpy) as the independent reader of pixels and tags.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "formats/tiff.h"
#include "picture_fixtures.h"
#include "test_support.h"

namespace tiff_fixtures {

template <class T>
T ValueAt(const std::vector<uint8_t>& bytes, size_t at) {
  T v{};
  if (at + sizeof v > bytes.size()) {
    ADD_FAILURE() << "read past the end of the file at " << at;
    return v;
  }
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}
inline uint16_t U16At(const std::vector<uint8_t>& b, size_t at) { return ValueAt<uint16_t>(b, at); }
inline uint32_t U32At(const std::vector<uint8_t>& b, size_t at) { return ValueAt<uint32_t>(b, at); }
inline float F32At(const std::vector<uint8_t>& b, size_t at) { return ValueAt<float>(b, at); }

// One entry of a little-endian IFD as the file holds it; `value` is the 4-byte field.
struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t value = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << "{0x" << std::hex << e.tag << std::dec << ", " << e.type << ", " << e.count << ", " << e.value << "}";
}

// The entries of the first IFD of a little-endian file, read by hand.
inline std::vector<Entry> EntriesOf(const std::vector<uint8_t>& file) {
  const uint32_t at = U32At(file, 4);
  std::vector<Entry> out(U16At(file, at));
  for (size_t i = 0; i < out.size(); ++i) {
    const size_t e = at + 2 + 12 * i;
    out[i] = {U16At(file, e), U16At(file, e + 2), U32At(file, e + 4), U32At(file, e + 8)};
  }
  return out;
}

inline const Entry* Find(const std::vector<Entry>& entries, uint16_t tag) {
  for (const Entry& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

// A little-endian TIFF laid out by hand, for files our writer never makes: the 8-byte head, `data` at
// offset 8 (so an entry points at byte i of it with 8 + i), then the IFD with `entries` as given.
inline std::vector<uint8_t> HandTiff(const std::vector<Entry>& entries, const std::vector<uint8_t>& data) {
  const size_t ifd = 8 + data.size();
  std::vector<uint8_t> out(ifd + 2 + 12 * entries.size() + 4);
  size_t at = 0;
  const auto put = [&](auto v) {
    std::memcpy(out.data() + at, &v, sizeof v);
    at += sizeof v;
  };
  put(uint32_t{0x002A4949}), put(uint32_t(ifd));
  if (!data.empty()) std::memcpy(out.data() + 8, data.data(), data.size());
  at = ifd;
  put(uint16_t(entries.size()));
  for (const Entry& e : entries) put(e.tag), put(e.type), put(e.count), put(e.value);
  return out;
}

inline uint32_t FloatBits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

// Pixels as tifffile reads them, top row first, as raw bytes in the file's sample type.
inline std::vector<uint8_t> TifffilePixels(const testing_support::TempDir& dir, const std::string& path) {
  const std::string raw = dir.File("tifffile.raw");
  picture_fixtures::Python(R"(
import tifffile
a = tifffile.imread(sys.argv[1])
np.ascontiguousarray(a.astype(a.dtype.newbyteorder('<'))).tofile(sys.argv[2])
)",
                           {path, raw});
  return testing_support::ReadBytes(raw);
}

}  // namespace tiff_fixtures
