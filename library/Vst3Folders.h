#pragma once

#include <filesystem>
#include <vector>

namespace vesk::library
{
/** The standard VST3 folders of a Linux system: ~/.vst3 (when the home folder is known),
    /usr/lib/vst3 and /usr/local/lib/vst3, in that order. */
std::vector<std::filesystem::path> standardVst3Folders();

/** The folders a full refresh scans: the ":"-separated list in VESK_REFRESH_VST3_PATH when it is
    set and not empty (empty entries are dropped), else the standard folders. */
std::vector<std::filesystem::path> vst3ScanFolders();
} // namespace vesk::library
