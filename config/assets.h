// Locating and verifying the user's game files.
#pragma once

#include <optional>
#include <string>

namespace ps4 {

struct AssetVerification {
  bool valid = false;
  std::string gameFolder;
  std::string executablePath;
  std::string summary;
};

AssetVerification VerifyGameFiles(const std::string& path);
// The first valid result among the candidates (explicit path, settings folder, ...), else the
// first candidate's result.
AssetVerification LocateGameFiles(const std::string& explicitPath);

// Start-up's locate prompt: asks, picks a folder and verifies until valid or the user gives up.
// Stores a valid choice in the settings and saves them. Returns the latest result.
AssetVerification RunLocatePrompt(AssetVerification current);

}  // namespace ps4
