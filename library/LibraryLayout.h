#pragma once

#include <filesystem>

namespace vesk::library
{
/** The library root and the paths of its fixed sub-folders. Only joins paths; touches no file. */
struct LibraryLayout
{
    explicit LibraryLayout (const std::filesystem::path& rootPath);

    std::filesystem::path root;
    std::filesystem::path presets;
    std::filesystem::path templates;
    std::filesystem::path pluginStates;
    std::filesystem::path assets;
    std::filesystem::path index;
    std::filesystem::path registry;
};

/** Creates the library's folder tree under `root`; filesystem errors are ignored, path by path. */
void ensureLibraryDirectories (const std::filesystem::path& root);
} // namespace vesk::library
