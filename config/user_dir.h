// The user directory (settings, saves, logs) and the small path utilities the runtime shares.
#pragma once

#include <cstdio>
#include <string>

namespace ps4 {

std::string userDirectory();
void setUserDirectoryOverride(const std::string& path);
std::string logsDirectory();
std::string savesDirectory();
std::string configDirectory();

// Folder of the running executable without a trailing separator; "." when it cannot be read.
std::string executableDirectory();

bool isDirectory(const std::string& path);
bool isFile(const std::string& path);
// Creates every missing folder along the path; true when the whole path is a directory after.
bool createDirectories(const std::string& path);
// True when a file can be created (and is deleted again) in the folder.
bool canWrite(const std::string& folder);
// A C stream for the path, or null (also for an empty path or mode).
FILE* openFile(const std::string& path, const char* mode = "rb");

}  // namespace ps4
