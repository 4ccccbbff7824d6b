// Whether this process still holds the file made at `path`, through a descriptor or a mapping, also
// after the file has left its folder: such a file is freed when the last of them goes.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

bool HoldsFile(const std::string& path);
// How many files this process holds open whose names in `folder` begin with `prefix`, named or removed.
size_t HeldFilesNamed(const std::string& folder, const std::string& prefix);

}  // namespace testing_support
