// Reading numbers out of a text as the C library's scanf does with a format of "%d", "%f", white space
// and literal characters, but locale-free: a '.' is the decimal point whatever the user's locale.
#pragma once

#include <string_view>

// Fills values[0..] (at most maxValues) in the order of the format's conversions and returns how many
// were converted: scanning stops at the first conversion or literal that does not match. White space in
// the format matches any amount (also none); conversions skip leading white space.
int ScanNumbers(std::string_view text, std::string_view format, double* values, int maxValues);
