/*
 * Gives each distinct message name one id from a mutex-guarded table: registration finds the name
 * in a hash map or appends it to a vector whose index plus kFirstRegisteredMessage becomes its id,
 * and WindowMessageName reads that vector back.
 */
#include "platform/message_names.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// A function-local static, so that modules may register their names during static initialisation.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, uint32_t> ids;
  std::vector<std::string> names;  // index = id - kFirstRegisteredMessage
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

uint32_t RegisterWindowMessage(std::string_view name) {
  if (name.empty()) return 0;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.ids.find(std::string(name));
  if (it != registry.ids.end()) return it->second;
  // The range holds 0x4000 ids, so with 0x4000 names stored (0x4000 > 0x3FFF) every new name gets
  // 0.
  if (registry.names.size() > kLastRegisteredMessage - kFirstRegisteredMessage) return 0;
  const uint32_t id = kFirstRegisteredMessage + static_cast<uint32_t>(registry.names.size());
  registry.names.emplace_back(name);
  registry.ids.emplace(std::string(name), id);
  return id;
}

std::string WindowMessageName(uint32_t id) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Checked before subtracting, since an id below the range would wrap the unsigned difference.
  if (id < kFirstRegisteredMessage || id - kFirstRegisteredMessage >= registry.names.size()) return {};
  return registry.names[id - kFirstRegisteredMessage];
}

}  // namespace platform
