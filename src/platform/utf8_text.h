// Cutting UTF-8 text to fit a count of characters or a field of fixed bytes without splitting a character,
// and counting its characters. Bytes that are no UTF-8 (a Latin-1 text) count and cut as before: one byte
// one character.
#pragma once

#include <cstddef>
#include <string>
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

// Whether the bytes are well-formed UTF-8: no stray continuation bytes, no cut or overlong sequences,
// no surrogates and nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
// The bytes read as Windows-1252 (the code page of lists written on Windows), as UTF-8. The five bytes
// that code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become '_'.
std::string Windows1252ToUtf8(std::string_view text);
// A text as UTF-8 for a file or folder name: itself when it is valid UTF-8, else its bytes read as
// Windows-1252. The text itself (in a list or log) keeps its bytes; only names made from it change.
std::string NameAsUtf8(std::string_view text);

}  // namespace platform
