#include "tools/vesk-refresh/Vst3Scanner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <set>
#include <unistd.h>
#include <utility>

namespace vesk::refresh
{
namespace
{
using vesk::library::RegistryEntry;

#if defined(__x86_64__)
constexpr const char* hostArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr const char* hostArchitecture = "aarch64";
#elif defined(__i386__)
constexpr const char* hostArchitecture = "i386";
#else
constexpr const char* hostArchitecture = "unknown";
#endif

/** Plug-ins print banners and debug text while their modules load. Standard output and error
    are the protocol stream the application reads, and its first log line must be the summary, so
    both point at /dev/null while foreign code runs (the tool's own output uses its own descriptor). */
class ScopedOutputSilencer
{
public:
    ScopedOutputSilencer()
    {
        std::fflush (stdout);
        std::fflush (stderr);
        const int nullDevice = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nullDevice < 0)
            return;
        savedOut = ::dup (STDOUT_FILENO);
        savedErr = ::dup (STDERR_FILENO);
        ::dup2 (nullDevice, STDOUT_FILENO);
        ::dup2 (nullDevice, STDERR_FILENO);
        ::close (nullDevice);
    }

    ~ScopedOutputSilencer()
    {
        std::fflush (stdout);
        std::fflush (stderr);
        restore (savedOut, STDOUT_FILENO);
        restore (savedErr, STDERR_FILENO);
    }

    ScopedOutputSilencer (const ScopedOutputSilencer&) = delete;
    ScopedOutputSilencer& operator= (const ScopedOutputSilencer&) = delete;

private:
    static void restore (int saved, int target)
    {
        if (saved < 0)
            return;
        ::dup2 (saved, target);
        ::close (saved);
    }

    int savedOut = -1;
    int savedErr = -1;
};

std::string utf8 (const juce::String& text)
{
    return text.toStdString();
}

juce::File toJuceFile (const std::filesystem::path& path)
{
    return juce::File (juce::String::fromUTF8 (path.c_str()));
}

std::string uniqueIdText (int uniqueId)
{
    return utf8 (juce::String::toHexString (uniqueId).paddedLeft ('0', 8));
}

RegistryEntry entryFor (const juce::PluginDescription& description)
{
    RegistryEntry entry;
    entry.registryId = utf8 (description.createIdentifierString());
    entry.format = "vst3";
    entry.path = utf8 (description.fileOrIdentifier);
    entry.vendor = utf8 (description.manufacturerName);
    entry.product = utf8 (description.name);
    entry.uniqueId = uniqueIdText (description.uniqueId);
    entry.version = utf8 (description.version);
    entry.kind = description.isInstrument ? "instrument" : "fx";
    entry.architecture = hostArchitecture;
    entry.category = utf8 (description.category);
    entry.resolved = true;
    entry.source = "vst3_scan";
    return entry;
}

bool sameScannedFields (const RegistryEntry& a, const RegistryEntry& b)
{
    return a.registryId == b.registryId && a.format == b.format && a.vendor == b.vendor
        && a.product == b.product && a.version == b.version && a.kind == b.kind
        && a.architecture == b.architecture && a.category == b.category
        && a.resolved == b.resolved && a.source == b.source;
}

std::vector<juce::String> bundlesUnder (juce::VST3PluginFormat& format,
                                        const std::vector<std::filesystem::path>& folders)
{
    std::vector<juce::String> bundles;
    std::set<juce::String> seen;

    for (const auto& folder : folders)
    {
        juce::FileSearchPath searchPath;
        searchPath.add (toJuceFile (folder));
        auto found = format.searchPathsForPlugins (searchPath, true, false);
        // The directory listing comes in no fixed order; sorting keeps the registry stable.
        found.sort (false);

        for (const auto& bundle : found)
            if (seen.insert (bundle).second)
                bundles.push_back (bundle);
    }

    return bundles;
}
} // namespace

std::vector<std::filesystem::path> vst3ScanFolders()
{
    std::vector<std::filesystem::path> folders;
    const char* overridden = std::getenv ("VESK_REFRESH_VST3_PATH");

    if (overridden != nullptr && *overridden != '\0')
    {
        juce::StringArray parts;
        parts.addTokens (juce::String::fromUTF8 (overridden), ":", "");
        parts.removeEmptyStrings();
        for (const auto& part : parts)
            folders.emplace_back (part.toStdString());
        return folders;
    }

    juce::VST3PluginFormat format;
    const auto defaults = format.getDefaultLocationsToSearch();
    for (int i = 0; i < defaults.getNumPaths(); ++i)
        folders.emplace_back (defaults[i].getFullPathName().toStdString());
    return folders;
}

Vst3ScanResult scanVst3Plugins (const std::vector<std::filesystem::path>& folders,
                                const std::vector<RegistryEntry>& known,
                                const std::string& now,
                                const std::function<void (int, int, const std::string&)>& onBundle)
{
    std::map<std::pair<std::string, std::string>, const RegistryEntry*> knownByIdentity;
    for (const auto& entry : known)
        knownByIdentity.emplace (std::make_pair (entry.path, entry.uniqueId), &entry);

    juce::VST3PluginFormat format;
    const auto bundles = bundlesUnder (format, folders);
    Vst3ScanResult result;

    for (size_t i = 0; i < bundles.size(); ++i)
    {
        const auto& bundle = bundles[i];
        if (onBundle)
            onBundle (static_cast<int> (i), static_cast<int> (bundles.size()),
                      utf8 (juce::File (bundle).getFileName()));

        juce::OwnedArray<juce::PluginDescription> descriptions;
        {
            ScopedOutputSilencer silencer;
            format.findAllTypesForFile (descriptions, bundle);
        }

        if (descriptions.isEmpty())
        {
            result.skippedBundles.push_back (utf8 (bundle));
            continue;
        }

        for (const auto* description : descriptions)
        {
            auto entry = entryFor (*description);
            entry.discoveredAt = now;
            entry.updatedAt = now;

            const auto previous = knownByIdentity.find ({ entry.path, entry.uniqueId });
            if (previous != knownByIdentity.end())
            {
                const auto& old = *previous->second;
                if (! old.discoveredAt.empty())
                    entry.discoveredAt = old.discoveredAt;
                if (sameScannedFields (old, entry) && ! old.updatedAt.empty())
                    entry.updatedAt = old.updatedAt;
            }

            result.entries.push_back (std::move (entry));
        }
    }

    return result;
}
} // namespace vesk::refresh
