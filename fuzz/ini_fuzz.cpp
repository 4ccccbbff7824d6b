// The INI engine: section and key lists into buffers of every small size, every value, and writes that
// must read back as written.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "platform/ini_profile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A list in a buffer of `size` ends with two NULs and never claims more than the buffer.
void CheckList(const char* section, const std::string& path) {
  for (uint32_t size = 1; size <= 24; ++size) {
    std::vector<char> buffer(size + 8, 'x');
    const uint32_t n = platform::GetProfileString(section, nullptr, "", buffer.data(), size, path);
    Check(n < size && buffer[n] == '\0');
    Check(buffer[size] == 'x');
    if (size >= 2) Check((n > 0 && buffer[n - 1] == '\0') || buffer[n + 1] == '\0');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput("settings.ini", fuzz::AsText(data, size));
  CheckList(nullptr, path);
  const std::vector<std::string> sections = platform::ProfileSectionNames(path);
  char value[16];
  for (size_t s = 0; s < sections.size() && s < 8; ++s) {
    const char* section = sections[s].c_str();
    CheckList(section, path);
    for (const std::string& key : platform::ProfileKeyNames(path, section)) {
      const uint32_t n = platform::GetProfileString(section, key.c_str(), "default", value, sizeof value, path);
      Check(n < sizeof value && value[n] == '\0');
      platform::GetProfileInt(section, key.c_str(), -7, path);
    }
  }
  if (sections.empty() || std::strlen(sections[0].c_str()) == 0) return 0;
  // Writes: what is written reads back; a deleted key reads as missing.
  const char* section = sections[0].c_str();
  const std::vector<std::string> keys = platform::ProfileKeyNames(path, section);
  const std::string key = keys.empty() ? std::string("added") : keys.back();
  if (key.find('\0') != std::string::npos) return 0;
  if (platform::WriteProfileString(section, key.c_str(), "written 1", path))
    Check(platform::ReadProfileString(path, section, key.c_str(), "missing") == "written 1");
  if (platform::WriteProfileString(section, key.c_str(), nullptr, path) && keys.size() <= 1)
    Check(platform::ReadProfileString(path, section, key.c_str(), "missing") == "missing");
  platform::WriteProfileString(section, nullptr, nullptr, path);
  return 0;
}
