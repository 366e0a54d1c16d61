/*
 * Turns the VST3 bundles found under some folders into registry entries. bundlesUnder lists each
 * bundle once, sorted per folder. runProbes loads each bundle in a child run of this same program,
 * as probeSettings describes. readProbeResult parses the output of each child that exited with
 * code 0. Of a bundle with at least one description, the first becomes an entry whose dates carry
 * over from a known entry with the same path and unique id. Every other bundle is reported as
 * skipped, with a reason from whatWentWrong.
 */
#include "tools/vesk-refresh/Vst3Scanner.h"

#include "tools/vesk-refresh/ProbeProcesses.h"
#include "tools/vesk-refresh/Vst3Probe.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <utility>

namespace vesk::refresh
{
namespace
{
namespace fs = std::filesystem;
using vesk::library::RegistryEntry;

#if defined(__x86_64__)
// Stored as each entry's architecture: the target this binary was built for, not anything read
// from the plug-in.
constexpr const char* hostArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr const char* hostArchitecture = "aarch64";
#elif defined(__i386__)
constexpr const char* hostArchitecture = "i386";
#else
constexpr const char* hostArchitecture = "unknown";
#endif

// Used when VESK_REFRESH_PROBE_TIMEOUT is unset or is not a whole positive number.
constexpr std::chrono::seconds defaultProbeTimeLimit { 20 };
constexpr std::size_t mostProbesAtOnce = 4;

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
    // Padded to eight hex digits, so 0x1234 becomes "00001234" and every id has the same width.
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
    // Anything not flagged as an instrument is registered as an effect.
    entry.kind = description.isInstrument ? "instrument" : "fx";
    entry.architecture = hostArchitecture;
    entry.category = utf8 (description.category);
    entry.resolved = true;
    entry.source = "vst3_scan";
    return entry;
}

bool sameScannedFields (const RegistryEntry& a, const RegistryEntry& b)
{
    // Path and uniqueId are left out because the lookup in scanVst3Plugins already matched them.
    // The dates are left out because they are what this comparison decides.
    return a.registryId == b.registryId && a.format == b.format && a.vendor == b.vendor
        && a.product == b.product && a.version == b.version && a.kind == b.kind
        && a.architecture == b.architecture && a.category == b.category
        && a.resolved == b.resolved && a.source == b.source;
}

std::vector<std::string> bundlesUnder (juce::VST3PluginFormat& format,
                                       const std::vector<std::filesystem::path>& folders)
{
    std::vector<std::string> bundles;
    // A bundle reached through two overlapping folders is listed once, at the position where the
    // first folder found it.
    std::set<juce::String> seen;

    for (const auto& folder : folders)
    {
        juce::FileSearchPath searchPath;
        searchPath.add (toJuceFile (folder));
        // True asks JUCE for a recursive search. The sort that follows is case-sensitive.
        auto found = format.searchPathsForPlugins (searchPath, true, false);
        // The directory listing comes in no fixed order; sorting keeps the registry stable.
        found.sort (false);

        for (const auto& bundle : found)
            if (seen.insert (bundle).second)
                bundles.push_back (utf8 (bundle));
    }

    return bundles;
}

/** The probe is this program run again through /proc/self/exe, which names the running file
    even when a rebuild has replaced it on disk. */
ProbeSettings probeSettings (std::chrono::seconds timeLimit)
{
    ProbeSettings settings;
    settings.program = "/proc/self/exe";
    // runProbes appends the bundle path, so each child runs as "vesk-refresh --probe-vst3 BUNDLE".
    settings.arguments = { "vesk-refresh", vst3ProbeArgument };
    settings.timeLimit = timeLimit;
    // The hardware thread count, held within 1..4: 2 threads give 2 probes, 16 give 4, and an
    // unknown count (0) gives 1.
    settings.parallel = std::clamp<std::size_t> (std::thread::hardware_concurrency(), 1, mostProbesAtOnce);
    return settings;
}

std::string whatWentWrong (const ProbeResult& probe, bool resultRead, std::chrono::seconds timeLimit)
{
    switch (probe.ending)
    {
        case ProbeResult::Ending::notStarted:
            return "could not start a process to load it";
        case ProbeResult::Ending::timedOut:
            // The limit is passed in because ProbeResult does not carry it.
            return "timed out after " + std::to_string (timeLimit.count()) + " s while loading";
        case ProbeResult::Ending::crashed:
            return "crashed while loading (signal " + std::to_string (probe.signal) + ")";
        case ProbeResult::Ending::exited:
            break;
    }
    if (probe.exitCode != 0)
        return "failed while loading (exit code " + std::to_string (probe.exitCode) + ")";
    // With exit code 0, a read result means the bundle listed no plug-ins. No read result means
    // the output was not a whole probe result.
    return resultRead ? "no loadable VST3 plugin" : "its loading process gave no readable result";
}
} // namespace

std::chrono::seconds vst3ProbeTimeLimit()
{
    const char* text = std::getenv ("VESK_REFRESH_PROBE_TIMEOUT");
    if (text == nullptr)
        return defaultProbeTimeLimit;
    char* end = nullptr;
    const long seconds = std::strtol (text, &end, 10);
    // "15" gives 15 s. "", "15s", "0" and "-3" all fall back to 20 s, because the parse must reach
    // the terminator and give a positive value.
    const bool wholePositive = end != text && *end == '\0' && seconds > 0;
    return wholePositive ? std::chrono::seconds (seconds) : defaultProbeTimeLimit;
}

Vst3ScanResult scanVst3Plugins (const std::vector<std::filesystem::path>& folders,
                                const std::vector<RegistryEntry>& known,
                                const std::string& now,
                                const std::function<void (int, int, const std::string&)>& onBundle)
{
    // Holds pointers into known, valid for the whole call. When two known entries share a path and
    // id, emplace keeps the first.
    std::map<std::pair<std::string, std::string>, const RegistryEntry*> knownByIdentity;
    for (const auto& entry : known)
        knownByIdentity.emplace (std::make_pair (entry.path, entry.uniqueId), &entry);

    juce::VST3PluginFormat format;
    const auto bundles = bundlesUnder (format, folders);
    const auto timeLimit = vst3ProbeTimeLimit();
    // Results come back in the bundles' order, so probes[i] belongs to bundles[i]. The callback
    // gets only the bundle's file name.
    const auto probes = runProbes (bundles, probeSettings (timeLimit),
                                   [&] (std::size_t position)
                                   {
                                       if (onBundle)
                                           onBundle (static_cast<int> (position), static_cast<int> (bundles.size()),
                                                     fs::path (bundles[position]).filename().string());
                                   });
    Vst3ScanResult result;

    for (std::size_t i = 0; i < bundles.size(); ++i)
    {
        const auto& probe = probes[i];
        // Only a clean exit is parsed. A crash, time-out or nonzero code leaves nullopt, so
        // whatWentWrong reports from the ending.
        const auto descriptions = probe.ending == ProbeResult::Ending::exited && probe.exitCode == 0
                                      ? readProbeResult (probe.output)
                                      : std::nullopt;
        // An unparsable result and an empty one both skip the bundle. has_value() tells
        // whatWentWrong which case it was.
        if (! descriptions.has_value() || descriptions->empty())
        {
            result.skippedBundles.push_back ({ bundles[i], whatWentWrong (probe, descriptions.has_value(), timeLimit) });
            continue;
        }

        // The probe lists the types in the order JUCE's findAllTypesForFile gives them, the same
        // list whose first entry the rack's load takes.
        const auto& loaded = descriptions->front();
        // A bundle listing 3 plug-ins gets one entry, under the first, and is reported with a
        // count of 3.
        if (descriptions->size() > 1)
            result.multiPluginBundles.push_back ({ bundles[i], static_cast<int> (descriptions->size()), utf8 (loaded.name) });

        auto entry = entryFor (loaded);
        // New plug-ins get now for both dates. A matched known entry may override them below.
        entry.discoveredAt = now;
        entry.updatedAt = now;

        const auto previous = knownByIdentity.find ({ entry.path, entry.uniqueId });
        if (previous != knownByIdentity.end())
        {
            const auto& old = *previous->second;
            // An empty old date is not carried over, so the entry keeps now.
            if (! old.discoveredAt.empty())
                entry.discoveredAt = old.discoveredAt;
            // updatedAt survives only when no compared field changed. For example, a new version
            // stamps it with now.
            if (sameScannedFields (old, entry) && ! old.updatedAt.empty())
                entry.updatedAt = old.updatedAt;
        }

        result.entries.push_back (std::move (entry));
    }

    return result;
}
} // namespace vesk::refresh
