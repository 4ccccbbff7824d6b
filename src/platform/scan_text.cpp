/*
 * Walks the format and the text side by side: format white space skips any text white space, "%d"
 * and "%f" read a number through the platform's number readers, and any other format character
 * must match the text exactly.
 */
#include "platform/scan_text.h"

#include <cctype>

#include "platform/numbers.h"

namespace {
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

int ScanNumbers(std::string_view text, std::string_view format, double* values, int maxValues) {
  size_t at = 0;
  int converted = 0;
  for (size_t f = 0; f < format.size(); ++f) {
    const char c = format[f];
    if (IsSpace(c)) {
      while (at < text.size() && IsSpace(text[at])) ++at;
      continue;
    }
    // A '%' followed by any other character is matched as a literal.
    if (c == '%' && f + 1 < format.size() && (format[f + 1] == 'd' || format[f + 1] == 'f')) {
      if (converted >= maxValues) return converted;
      size_t used = 0;
      const std::string_view rest = text.substr(at);
      values[converted] = format[f + 1] == 'd' ? static_cast<double>(platform::ParseInt32(rest, &used))
                                               : platform::ParseDecimal(rest, &used);
      if (used == 0) return converted;
      at += used;
      ++converted;
      // Steps past the conversion letter, so the loop resumes after "%d" or "%f".
      ++f;
      continue;
    }
    if (at >= text.size() || text[at] != c) return converted;
    ++at;
  }
  return converted;
}
