#include "platform/numbers.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <vector>

namespace platform {

namespace {

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// Switches this thread to the C locale for the lifetime of the object.
class ScopedCLocale {
 public:
  ScopedCLocale() : previous_(uselocale(CLocale())) {}
  ~ScopedCLocale() { uselocale(previous_); }
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  locale_t previous_;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string FormatC(const char* format, ...) {
  ScopedCLocale c;
  char small[256];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string out;
  if (n < 0) {
    va_end(copy);
    return out;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, copy);
    out.resize(static_cast<size_t>(n));
  }
  va_end(copy);
  return out;
}

int FormatCInto(char* buffer, size_t size, const char* format, ...) {
  ScopedCLocale c;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

std::string FormatDecimals(double value, int decimals) {
  std::string text = FormatC("%.*f", decimals, value);
  // Only digits 0 and the point after the sign: a zero that printf gave the sign of what it rounded.
  if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  return text;
}

double ParseDecimal(std::string_view text, size_t* consumed) noexcept {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) {
    if (consumed) *consumed = 0;
    return 0.0;
  }
  bool exponent = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
      exponent = true;
    }
  }
  if (consumed) *consumed = i;
  // Up to 15 digits without an exponent (the numbers of most header and settings values): the digits
  // as an integer and the power of ten dividing it are both exact in a double, so one division gives
  // the correctly rounded value, which is what strtod gives too.
  if (!exponent && digits <= 15) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    uint64_t mantissa = 0;
    int fractionDigits = 0;
    bool afterPoint = false;
    for (size_t k = start; k < i; ++k) {
      if (text[k] == '.') afterPoint = true;
      if (!IsDigit(text[k])) continue;
      mantissa = mantissa * 10 + uint64_t(text[k] - '0');
      fractionDigits += afterPoint ? 1 : 0;
    }
    const double value = static_cast<double>(mantissa) / kPowersOfTen[fractionDigits];
    return text[start] == '-' ? -value : value;
  }
  // The extracted text is plain decimal, so strtod_l reads exactly it (and gives strtod's rounding,
  // overflow and underflow results).
  const std::string number(text.substr(start, i - start));
  return strtod_l(number.c_str(), nullptr, CLocale());
}

int64_t ParseInteger(std::string_view text, size_t* consumed) noexcept {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !IsDigit(text[i])) {
    if (consumed) *consumed = 0;
    return 0;
  }
  // Accumulate as a negative number so that INT64_MIN fits.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  bool saturated = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const int d = text[i] - '0';
    if (saturated) continue;
    if (value < (kMin + d) / 10) {
      saturated = true;
      continue;
    }
    value = value * 10 - d;
  }
  if (consumed) *consumed = i;
  if (saturated) return negative ? kMin : std::numeric_limits<int64_t>::max();
  if (!negative) return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
  return value;
}

int32_t ParseInt32(std::string_view text, size_t* consumed) noexcept {
  const int64_t v = ParseInteger(text, consumed);
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

std::string FormatLocalTime(std::time_t time, const char* format) {
  std::tm local{};
  if (!localtime_r(&time, &local)) return {};
  std::vector<char> buffer(256);
  for (;;) {
    const size_t n = strftime_l(buffer.data(), buffer.size(), format, &local, CLocale());
    if (n > 0 || buffer.size() > 4096) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
