// Where guest paths land on the host: /app0 in the game folder, /savedata0 in the saves folder.
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "config/assets.h"
#include "config/user_dir.h"
#include "guest/files.h"
#include "guest/files_state.h"
#include "guest/memory.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr std::string_view kSavePrefix = "/savedata0";
constexpr std::string_view kApp0Prefix = "/app0";

struct App0State {
  std::once_flag derived;
  std::string root;
};

App0State& App0() {
  static App0State state;
  return state;
}

std::string FullPath(const std::string& folder) {
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved) == nullptr) return folder;
  return resolved;
}

// Start-up normally sets the root; a guest entered some other way (a developer call) still gets
// the folder the locator would have chosen.
void DeriveApp0Root(App0State& state) {
  if (!state.root.empty()) return;
  AssetVerification assets = LocateGameFiles("");
  state.root = FullPath(assets.valid ? assets.gameFolder : ".");
  logMessage("INFO", "[fios] app0 = %s", state.root.c_str());
}

std::string JoinPath(const std::string& base, const std::string& leaf) {
  if (leaf.empty()) return base;
  if (!base.empty() && base.back() == '/') return base + leaf;
  return base + "/" + leaf;
}

// The remainder's folders joined onto root, with "", "." and repeated separators dropped and ".."
// stepping back; a ".." that would leave root refuses the whole path (empty result).
std::string JoinConfined(const std::string& root, std::string_view remainder) {
  std::vector<std::string_view> parts;
  while (!remainder.empty()) {
    size_t slash = remainder.find('/');
    std::string_view part = remainder.substr(0, slash);
    remainder = slash == std::string_view::npos ? "" : remainder.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (parts.empty()) {
      return "";
    } else {
      parts.pop_back();
    }
  }
  std::string joined;
  for (std::string_view part : parts) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return JoinPath(root, joined);
}

// Save paths stay inside the saves folder, so the mount folder's own name is the first part of
// the remainder: "/savedata0/../other" reaches a sibling save folder but never climbs higher.
std::string TranslateSavePath(std::string_view rest) {
  std::string mount = SaveMountDir();
  std::string leaf = mount.substr(mount.find_last_of('/') + 1);  // npos + 1 is the whole text
  return JoinConfined(ParentFolder(mount), leaf + "/" + std::string(rest));
}

}  // namespace

void SetApp0Root(const std::string& folder) {
  App0().root = FullPath(folder);
}

std::string App0Root() {
  App0State& state = App0();
  std::call_once(state.derived, DeriveApp0Root, std::ref(state));
  return state.root;
}

std::string SaveMountDir() {
  FileTables& tables = fileTables();
  std::lock_guard<std::mutex> guard(tables.lock);
  if (!tables.saveMountDir.empty()) return tables.saveMountDir;
  return savesDirectory() + "/SAVEDATA00";
}

std::string translateGuestPath(std::string_view guestPath) {
  if (guestPath == kSavePrefix || guestPath.starts_with("/savedata0/")) {
    return TranslateSavePath(guestPath.substr(kSavePrefix.size()));
  }
  std::string_view remainder = guestPath;
  if (remainder.starts_with(kApp0Prefix)) remainder.remove_prefix(kApp0Prefix.size());
  return JoinConfined(App0Root(), remainder);
}

std::string ParentFolder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> ReadGuestText(const char* text, size_t maxLength) {
  size_t length = 0;
  if (!GuestStringLength(text, &length, maxLength)) return std::nullopt;
  return std::string(text, length);
}

std::optional<std::string> TextArg(const GuestCall& call, int n, size_t maxLength) {
  const char* pointer = ArgPtr<const char>(call, n);
  return pointer ? ReadGuestText(pointer, maxLength) : std::string();
}

std::optional<std::string> TranslatedPathArg(const GuestCall& call, int n) {
  std::optional<std::string> guestPath = TextArg(call, n, kMaxGuestPathLength);
  if (!guestPath) return std::nullopt;
  std::string hostPath = translateGuestPath(*guestPath);
  if (hostPath.empty()) return std::nullopt;
  return hostPath;
}

}  // namespace ps4
