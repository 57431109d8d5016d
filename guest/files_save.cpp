// Save data: mounting chooses (and creates) the folder the guest sees as /savedata0.
#include <cstring>

#include "config/user_dir.h"
#include "guest/files_state.h"
#include "guest/memory.h"

namespace ps4 {
namespace {

constexpr uint64_t kMountParametersSize = 48;
constexpr uint64_t kMountResultSize = 32;
constexpr uint64_t kDirectoryNameOffset = 16;
constexpr uint64_t kMountModeOffset = 40;
constexpr uint32_t kReadOnlyMount = 1;
constexpr size_t kMaxDirectoryNameLength = 32;

constexpr uint64_t kInvalidParameter = 0x809F0001;
constexpr uint64_t kNoSuchSave = 0x809F0008;
constexpr uint64_t kMountFailed = 0x809F000F;

constexpr char kMountPoint[] = "/savedata0";
constexpr char kDefaultDirectoryName[] = "SAVEDATA00";

// The name becomes one folder under the saves folder: nothing in it may reach anywhere else.
bool isValidDirectoryName(const std::string& name) {
  if (name.empty() || name.size() > kMaxDirectoryNameLength) return false;
  for (char c : name) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::optional<std::string> DirectoryName(const uint8_t* parameters) {
  const char* name;
  memcpy(&name, parameters + kDirectoryNameOffset, sizeof name);
  // One byte past the longest valid name is enough to tell a name that is too long, however long
  // it goes on, from a pointer that cannot be read at all.
  size_t length = 0;
  if (!GuestTextPrefixLength(name, kMaxDirectoryNameLength + 1, &length)) {
    return kDefaultDirectoryName;
  }
  std::string text(name, length);
  if (!isValidDirectoryName(text)) return std::nullopt;
  return text;
}

}  // namespace

uint64_t SaveDataMount(const GuestCall& call) {
  const uint8_t* parameters = ArgPtr<const uint8_t>(call, 1);
  uint8_t* result = ArgPtr<uint8_t>(call, 2);
  if (!isGuestRangeReadable(parameters, kMountParametersSize) ||
      !isGuestRangeReadable(result, kMountResultSize)) {
    return kInvalidParameter;
  }
  std::optional<std::string> name = DirectoryName(parameters);
  if (!name) return kInvalidParameter;
  std::string folder = savesDirectory() + "/" + *name;
  uint32_t mode;
  memcpy(&mode, parameters + kMountModeOffset, sizeof mode);
  if (mode == kReadOnlyMount && !isDirectory(folder)) return kNoSuchSave;
  if (mode != kReadOnlyMount && !createDirectories(folder)) return kMountFailed;
  {
    FileTables& tables = fileTables();
    std::lock_guard<std::mutex> guard(tables.lock);
    tables.saveMountDir = folder;
  }
  memset(result, 0, kMountResultSize);
  memcpy(result, kMountPoint, sizeof kMountPoint);
  return 0;
}

}  // namespace ps4
