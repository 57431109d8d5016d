// The live settings record, its file on disk and the operations that change it.

#include "config/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "config/user_dir.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr long kMaxSettingsFileBytes = 1 << 20;
constexpr int kMaxBackups = 9;

// Guards the live record's strings; the numeric fields are single words read without it.
std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}

std::string SettingsFilePath(const std::string& path) {
  return path.empty() ? configDirectory() + "/settings.json" : path;
}

std::string FolderOf(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? "" : path.substr(0, separator);
}

// The whole file, or nullopt when it cannot be read, is empty or exceeds the size limit.
std::optional<std::string> ReadSettingsFile(const std::string& path) {
  std::optional<std::vector<uint8_t>> bytes = ReadRegularFile(path, kMaxSettingsFileBytes);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The permission bits a replacement of the file keeps: the existing file's, else rw-r--r--.
mode_t ReplacementMode(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) return status.st_mode & 07777;
  return 0644;
}

// A rename is on disk only once its folder is. Best effort: some file systems refuse to sync a
// folder, and the new file is complete either way.
void SyncFolder(const std::string& path) {
  std::string folder = FolderOf(path);
  int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

// Writes a temporary file beside the target, forces it to disk and renames it over the target,
// so that a crash or a full disk leaves either the old file or the new one, never a torn one.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  std::string temporary = path + ".XXXXXX";
  int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) return false;
  bool written = fchmod(descriptor, ReplacementMode(path)) == 0 && WriteAll(descriptor, bytes) &&
                 fsync(descriptor) == 0;
  written = close(descriptor) == 0 && written;
  if (written && rename(temporary.c_str(), path.c_str()) == 0) {
    SyncFolder(path);
    return true;
  }
  int error = errno;
  unlink(temporary.c_str());
  errno = error;
  return false;
}

Settings LockedCopyOfLive() {
  std::lock_guard<std::mutex> guard(SettingsLock());
  return LiveSettings();
}

std::string LockedString(std::string Settings::*field) {
  std::lock_guard<std::mutex> guard(SettingsLock());
  return LiveSettings().*field;
}

void SetLockedString(std::string Settings::*field, const std::string& value) {
  std::lock_guard<std::mutex> guard(SettingsLock());
  LiveSettings().*field = value;
}

bool PathExists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

}  // namespace

Settings& LiveSettings() {
  static Settings live = DefaultSettings();
  return live;
}

void CopySettings(Settings& destination, const Settings& source) {
  std::lock_guard<std::mutex> guard(SettingsLock());
  destination = source;
}

bool LoadSettings(const std::string& path) {
  std::optional<std::string> text = ReadSettingsFile(SettingsFilePath(path));
  CopySettings(LiveSettings(), text ? ParseSettingsText(*text) : DefaultSettings());
  return text.has_value();
}

bool SaveSettings(const std::string& path) {
  std::string target = SettingsFilePath(path);
  std::string folder = FolderOf(target);
  if (!folder.empty()) createDirectories(folder);
  if (ReplaceFileAtomically(target, FormatSettingsFile(LockedCopyOfLive()))) return true;
  logMessage("WARN", "[settings] could not save %s: %s", target.c_str(), strerror(errno));
  return false;
}

// Unreadable files are kept as "settings.json.bak", then ".bak.2" to ".bak.9"; once all are taken
// the last one is replaced, so the earliest keep what the user had before anything went wrong.
std::string FreeBackupPath(const std::string& path) {
  std::string backup = path + ".bak";
  if (!PathExists(backup)) return backup;
  for (int number = 2; number <= kMaxBackups; ++number) {
    backup = path + ".bak." + std::to_string(number);
    if (!PathExists(backup)) return backup;
  }
  return backup;
}

void LoadSettingsAtStartup() {
  if (LoadSettings()) return;
  std::string path = SettingsFilePath("");
  if (PathExists(path)) {
    std::string backup = FreeBackupPath(path);
    // Without a backup the unreadable file is left alone rather than lost to the defaults.
    if (rename(path.c_str(), backup.c_str()) != 0) {
      logMessage("WARN", "[settings] could not keep unreadable %s as %s: %s", path.c_str(),
                 backup.c_str(), strerror(errno));
      return;
    }
    logMessage("INFO", "[settings] unreadable settings file kept as %s", backup.c_str());
  }
  SaveSettings();
}

bool ResetAllSettings() {
  {
    std::lock_guard<std::mutex> guard(SettingsLock());
    Settings& live = LiveSettings();
    Settings defaults = DefaultSettings();
    defaults.assetPath = std::move(live.assetPath);
    live = std::move(defaults);
  }
  return SaveSettings();
}

bool ResetControlSettings() {
  Settings defaults = DefaultSettings();
  Settings& live = LiveSettings();
  for (const PlayerBindingFields& player : kBindingFields) {
    for (uint32_t Settings::*field : player) live.*field = defaults.*field;
  }
  live.p1Controller = defaults.p1Controller;
  live.p2Controller = defaults.p2Controller;
  return SaveSettings();
}

bool ChangeSetting(std::string_view key, double value) {
  const SettingRow* row = FindSettingRow(key);
  if (row == nullptr || std::isnan(value)) return false;
  Settings& live = LiveSettings();
  if (row->field == SettingField(&Settings::qualityPreset)) {
    ApplyQualityPreset(live, static_cast<int32_t>(std::clamp(value, 0.0, 4.0)));
  } else if (!StoreSettingNumber(live, *row, value)) {
    return false;
  } else if (row->qualityItem) {
    live.qualityPreset = kQualityPresetCustom;
  }
  SaveSettings();
  return true;
}

bool ChangeSettingText(std::string_view key, const std::string& text) {
  const SettingRow* row = FindSettingRow(key);
  if (row == nullptr || row->type != SettingType::kText) return false;
  SetLockedString(std::get<std::string Settings::*>(row->field), text);
  SaveSettings();
  return true;
}

std::string SettingsAssetPath() {
  return LockedString(&Settings::assetPath);
}
std::string SettingsPlayerName() {
  return LockedString(&Settings::playerName);
}
std::string SettingsRegion() {
  return LockedString(&Settings::region);
}
std::string SettingsLobbyUrl() {
  return LockedString(&Settings::lobbyServerUrl);
}

void SetSettingsAssetPath(const std::string& folder) {
  SetLockedString(&Settings::assetPath, folder);
}
void SetSettingsLobbyUrl(const std::string& url) {
  SetLockedString(&Settings::lobbyServerUrl, url);
}
void SetSettingsPlayerName(const std::string& name) {
  SetLockedString(&Settings::playerName, name);
}

}  // namespace ps4
