// Locating and verifying the user's game files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ps4 {

struct AssetVerification {
  bool valid = false;
  std::string gameFolder;
  std::string executablePath;
  std::string dataFolder;
  std::vector<std::string> missing;  // in check order, named as the summary names them
  std::string summary;
};

AssetVerification VerifyGameFiles(const std::string& path);
// The first valid result among the candidates (explicit path, settings folder, ...), else the
// first candidate's result.
AssetVerification LocateGameFiles(const std::string& explicitPath);

// Where the candidates come from; LocateGameFiles fills it from the settings, QUELMAR_APP0 and the
// runtime's own folder.
struct LocateSources {
  std::string explicitPath;
  std::string settingsPath;
  std::string environmentPath;
  std::string executableFolder;
};
// The candidate folders in the order they are tried, empty ones left out.
std::vector<std::string> LocateCandidates(const LocateSources& sources);
AssetVerification LocateAmong(const std::vector<std::string>& candidates);

// Start-up's locate prompt: asks, picks a folder and verifies until valid or the user gives up.
// Stores a valid choice in the settings and saves them. Returns the latest result.
AssetVerification RunLocatePrompt(AssetVerification current);

}  // namespace ps4
