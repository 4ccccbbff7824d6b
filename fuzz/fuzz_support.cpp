/*
 * Gives every fuzzer one scratch folder, made under the temp folder on first use and emptied and
 * removed at exit, to hold its inputs as files. It also splits an input at file markers and makes
 * byte buffers whose size is a product of factors with an upper bound.
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/file.h"
#include "platform/paths.h"

namespace fuzz {

namespace {

std::string MakeFolder() {
  std::string templ = platform::JoinPath(platform::DefaultTempFolder(), "pk_fuzz_XXXXXX");
  // mkdtemp fills in the XXXXXX of the template in place; without a folder no input can be
  // written, so the run stops.
  if (!::mkdtemp(templ.data())) std::abort();
  return templ;
}

void RemoveFolder() {
  ClearFolder();
  ::rmdir(Folder().c_str());
}

}  // namespace

const std::string& Folder() {
  // Never destroyed: the exit handler that removes the folder still needs its name.
  static const std::string* const folder = [] {
    auto* made = new std::string(MakeFolder());
    // Registered inside the one-time initializer, so the folder is removed once at exit however
    // often Folder() is called.
    std::atexit(RemoveFolder);
    return made;
  }();
  return *folder;
}

std::string WriteInput(const std::string& name, std::string_view bytes) {
  const std::string path = platform::JoinPath(Folder(), name);
  // Stopping here keeps a target from reading a file left by an earlier input.
  if (platform::WriteWholeFile(path, bytes) != platform::kCauseNone) std::abort();
  return path;
}

void ClearFolder() {
  DIR* dir = ::opendir(Folder().c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.' || (entry->d_name[1] != '\0' && entry->d_name[1] != '.')) names.emplace_back(entry->d_name);
  ::closedir(dir);
  for (const std::string& name : names) ::unlink(platform::JoinPath(Folder(), name).c_str());
}

std::vector<std::string_view> SplitInput(std::string_view input, size_t parts) {
  std::vector<std::string_view> pieces;
  // At most `parts` pieces: with parts 2, "a<M>b<M>c" gives "a" and "b<M>c", and an input without
  // a marker stays one piece.
  while (pieces.size() + 1 < parts) {
    const size_t at = input.find(kFileMarker);
    if (at == std::string_view::npos) break;
    pieces.push_back(input.substr(0, at));
    input.remove_prefix(at + kFileMarker.size());
  }
  pieces.push_back(input);
  return pieces;
}

Buffer::Buffer(std::initializer_list<int64_t> factors) {
  int64_t bytes = 1;
  for (const int64_t f : factors)
    if (f <= 0 || __builtin_mul_overflow(bytes, f, &bytes)) return;
  if (bytes > kMaxBufferBytes) return;
  size_ = static_cast<size_t>(bytes);
  data_.reset(new uint8_t[size_]);
}

}  // namespace fuzz
