#include "config/assets.h"

#include "config/user_dir.h"

namespace ps4 {

AssetVerification VerifyGameFiles(const std::string& path) {
  AssetVerification result;
  for (const char* name : {"/eboot.bin", "/quelmar.elf"}) {
    if (isFile(path + name)) {
      result = {true, path, path + name, "Verified game files in " + path};
      return result;
    }
  }
  result.summary = "Missing eboot.bin (or quelmar.elf) in " + path;
  return result;
}

AssetVerification LocateGameFiles(const std::string& explicitPath) {
  if (!explicitPath.empty()) return VerifyGameFiles(explicitPath);
  return VerifyGameFiles(executableDirectory() + "/../QLMR04242");
}

AssetVerification RunLocatePrompt(AssetVerification current) { return current; }

}  // namespace ps4
