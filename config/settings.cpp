#include "config/settings.h"

namespace ps4 {
namespace {
std::string g_assetPath;
}

bool LoadSettings(const std::string&) { return false; }
bool SaveSettings(const std::string&) { return false; }
void LoadSettingsAtStartup() {}
std::string SettingsAssetPath() { return g_assetPath; }
void SetSettingsAssetPath(const std::string& folder) { g_assetPath = folder; }
void SetSettingsLobbyUrl(const std::string&) {}

}  // namespace ps4
