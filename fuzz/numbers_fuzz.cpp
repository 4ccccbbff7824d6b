// The number readers that every text file goes through: ParseDecimal (its exact fast path for short
// plain decimals, strtod beyond) and ParseInteger, each compared with the C library under the C locale
// on the same text: the same value, to the bit, and the same characters consumed.
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz_support.h"
#include "platform/numbers.h"

namespace {

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// What strtod reads beyond decimals: hexadecimal numbers, infinities and NaNs (the text holds no NUL).
bool StrtodSpecial(const std::string& text) {
  size_t i = text.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  const bool hex = c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X');
  return hex || c == 'i' || c == 'I' || c == 'n' || c == 'N';
}

void CompareDecimal(const std::string& text) {
  size_t used = 0;
  const double ours = platform::ParseDecimal(text, &used);
  if (StrtodSpecial(text)) return;
  char* end = nullptr;
  const double theirs = strtod_l(text.c_str(), &end, CLocale());
  const size_t theirUsed = static_cast<size_t>(end - text.c_str());
  if (used != theirUsed || std::memcmp(&ours, &theirs, sizeof ours) != 0) std::abort();
}

void CompareInteger(const std::string& text) {
  size_t used = 0;
  const int64_t ours = platform::ParseInteger(text, &used);
  char* end = nullptr;
  const long long theirs = strtoll_l(text.c_str(), &end, 10, CLocale());
  if (used != static_cast<size_t>(end - text.c_str()) || ours != theirs) std::abort();
  size_t used32 = 0;
  const int32_t narrow = platform::ParseInt32(text, &used32);
  const int64_t clamped = std::min<int64_t>(std::max<int64_t>(theirs, std::numeric_limits<int32_t>::min()),
                                            std::numeric_limits<int32_t>::max());
  if (used32 != used || narrow != clamped) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The C functions stop at a NUL; ours read the whole view, so each is given the text up to the first.
  std::string text(fuzz::AsText(data, size));
  text = text.substr(0, text.find('\0'));
  CompareDecimal(text);
  CompareInteger(text);
  return 0;
}
