// Whether this process still holds the file made at `path`, through a descriptor or a mapping, also
// after the file has left its folder: such a file is freed when the last of them goes.
#pragma once

#include <string>

namespace testing_support {

bool HoldsFile(const std::string& path);

}  // namespace testing_support
