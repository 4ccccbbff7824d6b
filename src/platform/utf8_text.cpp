#include "platform/utf8_text.h"

namespace platform {

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool IsLeadByte(char c) { return static_cast<unsigned char>(c) >= 0xC0; }

}  // namespace

size_t CountCharacters(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if (!IsContinuationByte(c)) ++n;
  return n;
}

std::string_view CutToCharacters(std::string_view text, size_t limit) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsContinuationByte(text[i])) continue;
    if (n == limit) return text.substr(0, i);
    ++n;
  }
  return text;
}

std::string_view CutToBytes(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // The limit splits a character when the byte behind it continues one: back to that character's lead
  // byte (a UTF-8 character has at most three continuation bytes).
  size_t cut = maxBytes;
  while (cut > 0 && maxBytes - cut < 3 && IsContinuationByte(text[cut])) --cut;
  return IsContinuationByte(text[maxBytes]) && IsLeadByte(text[cut]) ? text.substr(0, cut) : text.substr(0, maxBytes);
}

}  // namespace platform
