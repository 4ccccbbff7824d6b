// Property 0x9286 (the Exif UserComment) of a JPEG or PNG picture, which carries the program's
// calibration either as the 56-byte maker block (type 7, undefined bytes) or as the text
// "HU low high ppm" (type 2, ASCII). JPEG files keep it in an APP1 "Exif" segment and PNG files in their
// eXIf chunk; both hold the same TIFF-structured block, which these functions build and search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint16_t kCommentTag = 0x9286;
inline constexpr uint16_t kExifTypeAscii = 2;
inline constexpr uint16_t kExifTypeUndefined = 7;

struct CommentProperty {
  uint16_t type = 0;  // 0: the picture has no such property
  std::vector<uint8_t> value;
  bool Present() const noexcept { return type != 0; }
};

// Finds the comment in IFD0 or in the Exif IFD of a TIFF-structured block (either byte order); a
// block that starts with the APP1 prefix "Exif\0\0" is accepted too. Only types of one-byte elements
// are taken. Every offset and count is checked against `size`.
CommentProperty FindExifComment(const uint8_t* data, size_t size);

// A little-endian block: IFD0 with the pointer to the Exif IFD, which holds the Exif version and the
// comment. `withApp1Prefix` puts "Exif\0\0" in front, as a JPEG APP1 segment needs.
std::vector<uint8_t> BuildExifComment(const CommentProperty& comment, bool withApp1Prefix);
