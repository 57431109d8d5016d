/*
 * Finds and checks the user's game files. VerifyGameFiles accepts either a folder or an
 * executable's path. It looks for the executable in the given place, beside it and near the
 * runtime's own folder, then picks the game folder: the first of the folder and its neighbours
 * that holds Data. It then checks a fixed list of data files, collecting missing names and a
 * one-line summary. LocateCandidates orders the folders from each source, and LocateAmong verifies
 * them in turn. RunLocatePrompt asks the user for folders until one verifies, and stores that
 * folder in the settings.
 */
#include "config/assets.h"

#include "config/folder_picker.h"
#include "config/settings.h"
#include "config/user_dir.h"
#include "runtime/message_box.h"
#include "runtime/options.h"

namespace ps4 {
namespace {

constexpr char kTitleFolder[] = "QLMR04242";
constexpr char kMissingExecutable[] = "eboot.bin (or quelmar.elf)";
// The summary names at most four missing files and then adds ", ...".
constexpr size_t kSummaryNameLimit = 4;

// Relative to the game folder. The display names keep the backslashes users know from the
// console's folder layout; the host path uses "/".
constexpr const char* kRequiredDataFiles[] = {
    "Data\\shader_vv.sb",         "Data\\shader_p.sb",      "Data\\Font.csv",
    "Data\\circle.png",           "Data\\atlas\\0.png",     "Data\\atlas\\1.png",
    "Data\\atlas\\0_outline.png", "Data\\fonts\\fMenu.csv", "Data\\fonts\\fMenu.png",
    "Data\\audio\\audio.bnk",
};

// Converts "Data\\atlas\\0.png" to "Data/atlas/0.png" for the host check. The missing list keeps
// the backslash form.
std::string HostRelativePath(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

// Examples: "/games/eboot.bin" gives "/games", "/eboot.bin" gives "/", and "eboot.bin" gives ".".
std::string FolderOfFile(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "/" is the root and keeps its separator, as a drive root would.
std::string StripTrailingSeparators(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Candidates are tried in order and the first existing file wins: the given executable, then the
// folder, then its work subfolder, then paths relative to the runtime's folder. Returns an empty
// string when none exists.
std::string FindExecutable(const std::string& explicitExecutable, const std::string& folder) {
  std::string runtimeFolder = executableDirectory();
  const std::string candidates[] = {
      explicitExecutable,
      folder + "/eboot.bin",
      folder + "/quelmar.elf",
      folder + "/work/quelmar.elf",
      runtimeFolder + "/work/quelmar.elf",
      runtimeFolder + "/../../work/quelmar.elf",
  };
  for (const std::string& candidate : candidates) {
    if (isFile(candidate)) return candidate;
  }
  return "";
}

// Pointing at the Data folder, or at a folder beside the game, still finds the game.
std::string ChooseGameFolder(const std::string& folder) {
  const std::string candidates[] = {
      folder,
      folder + "/..",
      folder + "/../" + kTitleFolder,
      folder + "/../../" + kTitleFolder,
  };
  for (const std::string& candidate : candidates) {
    if (isDirectory(candidate + "/Data")) return candidate;
  }
  // Falls back to the folder itself, so the data checks then report the files as missing there.
  return folder;
}

std::string Summarize(const AssetVerification& result) {
  if (result.valid) return "Verified Quelmar (QLMR04242) game files at " + result.gameFolder;
  // With six missing files this reads "Missing 6 required file(s): a, b, c, d, ...".
  std::string summary = "Missing " + std::to_string(result.missing.size()) + " required file(s): ";
  for (size_t i = 0; i < result.missing.size() && i < kSummaryNameLimit; ++i) {
    summary += (i == 0 ? "" : ", ") + result.missing[i];
  }
  if (result.missing.size() > kSummaryNameLimit) summary += ", ...";
  return summary;
}

std::string LocatePromptText(const std::string& summary) {
  return "Quelmar requires your legally acquired PS4 game files (QLMR04242).\n\n"
         "Status: " +
         summary +
         "\n\n"
         "Required folder contents:\n"
         "  - eboot.bin (or extracted quelmar.elf)\n"
         "  - Data\\ (atlas, audio, fonts, shader_vv.sb, shader_p.sb)\n\n"
         "Would you like to browse to your Quelmar game folder now?";
}

}  // namespace

AssetVerification VerifyGameFiles(const std::string& path) {
  AssetVerification result;
  // An empty path is invalid with an empty missing list.
  if (path.empty()) {
    result.summary = "No game asset directory specified.";
    return result;
  }
  bool isExecutable = isFile(path);
  // For an executable, the search starts from its parent folder. The data files are checked under
  // gameFolder, which may be a neighbour of that folder.
  std::string folder = StripTrailingSeparators(isExecutable ? FolderOfFile(path) : path);
  result.executablePath = FindExecutable(isExecutable ? path : "", folder);
  // The executable goes in first, so the summary names it before any data file.
  if (result.executablePath.empty()) result.missing.push_back(kMissingExecutable);
  result.gameFolder = ChooseGameFolder(folder);
  result.dataFolder = result.gameFolder + "/Data";
  for (const char* name : kRequiredDataFiles) {
    if (!isFile(result.gameFolder + "/" + HostRelativePath(name))) result.missing.push_back(name);
  }
  result.valid = result.missing.empty();
  result.summary = Summarize(result);
  return result;
}

std::vector<std::string> LocateCandidates(const LocateSources& sources) {
  const std::string& runtime = sources.executableFolder;
  const std::string title = kTitleFolder;
  // The order is the explicit path, the settings, the environment, the runtime folder, the title
  // folder up to three levels above the runtime folder, then the title folder relative to the
  // current directory. Entries built from an empty runtime folder are blank and are erased below,
  // together with empty sources.
  std::vector<std::string> candidates = {
      sources.explicitPath,
      sources.settingsPath,
      sources.environmentPath,
      runtime,
      runtime.empty() ? "" : runtime + "/" + title,
      runtime.empty() ? "" : runtime + "/../" + title,
      runtime.empty() ? "" : runtime + "/../../" + title,
      runtime.empty() ? "" : runtime + "/../../../" + title,
      "./" + title,
      "../" + title,
  };
  std::erase(candidates, std::string());
  return candidates;
}

AssetVerification LocateAmong(const std::vector<std::string>& candidates) {
  if (candidates.empty()) return VerifyGameFiles("");
  AssetVerification first;
  for (size_t i = 0; i < candidates.size(); ++i) {
    AssetVerification result = VerifyGameFiles(candidates[i]);
    if (result.valid) return result;
    // Only the first candidate's failure is kept, so an invalid report describes the
    // highest-priority source, such as the explicit path.
    if (i == 0) first = result;
  }
  return first;
}

AssetVerification LocateGameFiles(const std::string& explicitPath) {
  LocateSources sources = {explicitPath, SettingsAssetPath(), EnvironmentValue("QUELMAR_APP0"),
                           executableDirectory()};
  return LocateAmong(LocateCandidates(sources));
}

AssetVerification RunLocatePrompt(AssetVerification current) {
  // The loop ends when a result is valid, prompting is off, the user answers no, or the picker
  // returns nothing. The latest, possibly invalid, pick is returned.
  while (!current.valid && !isNoPrompt()) {
    if (!AskYesNo("Quelmar \u2014 Locate Game Files", LocatePromptText(current.summary))) break;
    std::optional<std::string> chosen = PickGameFolder();
    if (!chosen) break;
    current = VerifyGameFiles(*chosen);
    if (current.valid) {
      // Stored absolute: a later run may start in another folder.
      SetSettingsAssetPath(AbsolutePath(current.gameFolder));
      SaveSettings();
    }
  }
  return current;
}

}  // namespace ps4
