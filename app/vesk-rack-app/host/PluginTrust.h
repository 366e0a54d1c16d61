#pragma once

#include <filesystem>
#include <set>
#include <vector>

class PluginPathRegistry;

/** Whether a plug-in path read from a file (a set's slot, a library card) may be loaded. Loading a
    VST3 runs its code, and a set or a library folder may come from anyone: such a path is loaded
    only from a place the program already trusts, inside a trusted folder or naming a trusted
    plug-in. Paths are compared canonically, symbolic links and ".." resolved on both sides, so a
    path that only passes through a trusted folder on its way out is not inside it. A snapshot: built
    for one load from what is trusted at that moment. Message thread only. */
class PluginTrust
{
public:
    /** Trusts every path inside (or equal to) one of the folders, and the plug-ins themselves. */
    PluginTrust (const std::vector<std::filesystem::path>& folders, const std::vector<std::filesystem::path>& plugins);

    /** What the program trusts now: the standard VST3 folders and those the refresh scans
        (VESK_REFRESH_VST3_PATH), the plug-ins of the plug-in registry under `libraryRoot`, and every
        plug-in the user chose by hand (`located`). An unreadable registry adds nothing and is logged. */
    static PluginTrust gather (const std::filesystem::path& libraryRoot, const PluginPathRegistry& located);

    /** True when the absolute path resolves into a trusted folder or to a trusted plug-in. A
        relative path is never trusted: it would name whatever lies below the working folder. */
    bool allows (const std::filesystem::path& plugin) const;

private:
    std::vector<std::filesystem::path> folders; // canonical
    std::set<std::filesystem::path> plugins;    // canonical
};
