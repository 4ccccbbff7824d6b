// Numbers and times in files are locale-free: whatever the user's locale, "%f" writes a '.' and the
// readers accept one. Everything here formats and parses under the C locale object, never the global one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace platform {

// printf-style formatting under the C locale.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
// snprintf under the C locale into a fixed buffer (always terminated when size > 0); returns what
// snprintf returns.
int FormatCInto(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// A value shown with `decimals` decimals ("%.*f" under the C locale). A value that shows as zero is
// written without a sign: the end of a range computed as -1e-9 reads "0.000", never "-0.000".
std::string FormatDecimals(double value, int decimals);

// Decimal text to double, as strtod would in the C locale but decimal only (no hex, no inf or nan):
// leading white space, an optional sign, digits with an optional '.', an optional exponent. Text without
// a number gives 0 and consumed 0. Overflow gives +-HUGE_VAL.
double ParseDecimal(std::string_view text, size_t* consumed = nullptr) noexcept;
// Decimal text to a signed integer: leading white space, an optional sign, digits up to the first
// non-digit. Saturates at the range of int64; text without digits gives 0 and consumed 0.
int64_t ParseInteger(std::string_view text, size_t* consumed = nullptr) noexcept;
// The same, saturated to int32.
int32_t ParseInt32(std::string_view text, size_t* consumed = nullptr) noexcept;

// strftime under the C locale (English day and month names) of the local time (localtime_r).
std::string FormatLocalTime(std::time_t time, const char* format);

}  // namespace platform
