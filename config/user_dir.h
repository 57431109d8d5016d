// The user directory (settings, saves, logs) and the small path utilities the runtime shares.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace ps4 {

std::string userDirectory();
void setUserDirectoryOverride(const std::string& path);
std::string logsDirectory();
std::string savesDirectory();
std::string configDirectory();

// The environment variable's value; empty when it is not set.
std::string EnvironmentValue(const char* name);

// Folder of the running executable without a trailing separator; "." when it cannot be read.
std::string executableDirectory();

// The path made absolute against the current folder and tidied ("." and ".." parts resolved by
// name, links left as they are); empty stays empty.
std::string AbsolutePath(const std::string& path);

bool isDirectory(const std::string& path);
bool isFile(const std::string& path);
// Creates every missing folder along the path; true when the whole path is a directory after.
bool createDirectories(const std::string& path);
// True when a file can be created (and is deleted again) in the folder.
bool canWrite(const std::string& folder);
// A C stream for the path, or null (also for an empty path or mode, and for a folder).
FILE* openFile(const std::string& path, const char* mode = "rb");
// The whole of a regular file of 1 to maxBytes bytes; nothing when it cannot be read, is no
// regular file, is empty or is larger.
std::optional<std::vector<uint8_t>> ReadRegularFile(const std::string& path, uint64_t maxBytes);

}  // namespace ps4
