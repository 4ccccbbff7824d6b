/*
 * Feeds the input, saved as image.jpg, through the shared picture checks.
 */
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzPicture("image.jpg", data, size); }
