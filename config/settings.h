// The one live settings record, mirrored in "config/settings.json" under the user directory.
#pragma once

#include <string>

namespace ps4 {

struct Settings;  // defined by the settings table

// Load and save with an empty path use the user directory's "config/settings.json".
// Load always leaves the record valid; it returns true when the file was read.
bool LoadSettings(const std::string& path = "");
bool SaveSettings(const std::string& path = "");

// Start-up: load, and when that fails keep the unreadable file as "settings.json.bak" and write
// the defaults.
void LoadSettingsAtStartup();

std::string SettingsAssetPath();
void SetSettingsAssetPath(const std::string& folder);
void SetSettingsLobbyUrl(const std::string& url);

}  // namespace ps4
