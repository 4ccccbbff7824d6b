// Cutting UTF-8 text to fit a count of characters or a field of fixed bytes without splitting a character,
// and counting its characters. Bytes that are no UTF-8 (a Latin-1 text) count and cut as before: one byte
// one character.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Number of characters (code points) of a UTF-8 text.
size_t CountCharacters(std::string_view text);
// The first `limit` characters of a UTF-8 text, never splitting a character.
std::string_view CutToCharacters(std::string_view text, size_t limit);
// The longest start of the text of at most `maxBytes` bytes that ends between two characters: a character
// that the byte limit would split is left out whole. A text that is not UTF-8 where the limit falls is cut
// at the limit.
std::string_view CutToBytes(std::string_view text, size_t maxBytes);

}  // namespace platform
