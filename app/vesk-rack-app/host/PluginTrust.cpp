#include "app/vesk-rack-app/host/PluginTrust.h"

#include "app/vesk-rack-app/host/PluginPathRegistry.h"
#include "library/LibraryLayout.h"
#include "library/PluginRegistry.h"
#include "library/Vst3Folders.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <system_error>

namespace
{
namespace fs = std::filesystem;

/** The path with links and ".." resolved as far as it exists, the rest made lexically normal;
    empty when it is relative or cannot be resolved. */
std::optional<fs::path> resolved (const fs::path& path)
{
    if (path.empty() || ! path.is_absolute())
        return std::nullopt;

    std::error_code error;
    auto canonical = fs::weakly_canonical (path, error);
    if (error)
        return std::nullopt;

    // "/usr/lib/vst3/" and "/usr/lib/vst3" are one folder.
    if (canonical.has_relative_path() && canonical.filename().empty())
        canonical = canonical.parent_path();
    return canonical;
}

/** Whether `path` is `folder` or lies below it, part by part: "/a/bc" is not below "/a/b". */
bool isWithin (const fs::path& path, const fs::path& folder)
{
    auto part = path.begin();
    for (const auto& folderPart : folder)
    {
        if (part == path.end() || *part != folderPart)
            return false;
        ++part;
    }
    return true;
}

std::vector<fs::path> registryPlugins (const fs::path& libraryRoot)
{
    const auto file = vesk::library::LibraryLayout (libraryRoot).registry / "plugins.json";
    std::vector<fs::path> plugins;
    try
    {
        for (const auto& entry : vesk::library::readRegistry (file))
            if (! entry.path.empty())
                plugins.push_back (fs::u8path (entry.path));
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("Vesk Rack: the plug-in registry " + juce::String::fromUTF8 (file.u8string().c_str())
                                  + " is unreadable, so none of its plug-ins count as known: " + juce::String::fromUTF8 (e.what()));
    }
    return plugins;
}
} // namespace

PluginTrust::PluginTrust (const std::vector<fs::path>& trustedFolders, const std::vector<fs::path>& trustedPlugins)
{
    for (const auto& folder : trustedFolders)
        if (auto canonical = resolved (folder))
            folders.push_back (std::move (*canonical));
    for (const auto& plugin : trustedPlugins)
        if (auto canonical = resolved (plugin))
            plugins.insert (std::move (*canonical));
}

PluginTrust PluginTrust::gather (const fs::path& libraryRoot, const PluginPathRegistry& located)
{
    // The standard folders stay trusted while VESK_REFRESH_VST3_PATH points the refresh elsewhere:
    // what is installed there was put there by the user or the system.
    auto folders = vesk::library::standardVst3Folders();
    for (auto& folder : vesk::library::vst3ScanFolders())
        folders.push_back (std::move (folder));

    auto plugins = registryPlugins (libraryRoot);
    for (const auto& [key, path] : located.paths)
        plugins.push_back (fs::u8path (path));

    return PluginTrust (folders, plugins);
}

bool PluginTrust::allows (const fs::path& plugin) const
{
    const auto canonical = resolved (plugin);
    if (! canonical)
        return false;
    if (plugins.count (*canonical) > 0)
        return true;
    for (const auto& folder : folders)
        if (isWithin (*canonical, folder))
            return true;
    return false;
}
