// The plug-in state files of a set: one file per loaded plug-in in the set's "plugin-states"
// folder, named by its slot's state_ref.
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/PluginTrust.h"

#include <algorithm>
#include <system_error>

namespace
{
constexpr std::int32_t kTracks = vesk::core::kTrackCount;

bool isLowerHex (char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

juce::File fileFromPath (const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return juce::File (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
}
} // namespace

bool JucePluginHost::isStateRefName (const std::string& stateRef)
{
    constexpr std::size_t digits = 32;
    const std::string suffix = ".vststate";
    for (const std::string prefix : { "voice-", "fx-" })
    {
        if (stateRef.size() != prefix.size() + digits + suffix.size() || stateRef.compare (0, prefix.size(), prefix) != 0
            || stateRef.compare (prefix.size() + digits, suffix.size(), suffix) != 0)
            continue;
        const auto hex = stateRef.substr (prefix.size(), digits);
        return std::all_of (hex.begin(), hex.end(), isLowerHex);
    }
    return false;
}

std::string JucePluginHost::makeStateRef (const std::string& prefix)
{
    return prefix + juce::Uuid().toString().toStdString() + ".vststate";
}

juce::File JucePluginHost::stateFile (const std::filesystem::path& dir, const std::string& stateRef)
{
    return fileFromPath (dir / stateRef);
}

void JucePluginHost::saveAllStates (vesk::core::Rack& rack, const std::filesystem::path& setDir)
{
    const auto dir = setDir / "plugin-states";
    std::error_code error;
    std::filesystem::create_directories (dir, error);
    if (! error && ! std::filesystem::is_directory (dir, error))
        error = std::make_error_code (std::errc::not_a_directory);
    if (error)
        throw std::filesystem::filesystem_error ("create_directories", dir, error);

    for (std::int32_t t = 0; t < kTracks; ++t)
    {
        auto& track = rack.track (t);
        if (track.voice.has_value())
            saveSlotState (track, t, { vesk::core::SlotKind::Voice, 0 }, "voice-", dir);
        for (std::int32_t i = 0; i < static_cast<std::int32_t> (track.fx.size()); ++i)
            saveSlotState (track, t, { vesk::core::SlotKind::Fx, i }, "fx-", dir);
    }
}

void JucePluginHost::saveSlotState (vesk::core::Track& track, std::int32_t t, const SlotRef& slot,
                                    const std::string& prefix, const std::filesystem::path& dir)
{
    if (! hasPlugin (t, slot))
        return;
    auto* record = track.slot (slot);
    if (record == nullptr)
        return;

    // A state_ref read from a set that is not one of our own names (a path, "..") would let the
    // set overwrite or delete a file outside "plugin-states": such a slot gets a fresh name.
    if (! isStateRefName (record->state_ref))
        record->state_ref = makeStateRef (prefix);

    if (! saveState (t, slot, stateFile (dir, record->state_ref)))
        juce::Logger::writeToLog ("Vesk Rack: failed to write plugin state for track " + juce::String (t) + " "
                                  + slotLabel (slot));
}

void JucePluginHost::restoreAllStates (JuceAudioEngine& engine, vesk::core::Rack& rack, const std::filesystem::path& setDir,
                                       const PluginTrust& trust)
{
    const auto dir = setDir / "plugin-states";

    // The audio thread must stop playing the old instances before they go.
    engine.clearGraph();
    unloadAll();

    for (std::int32_t t = 0; t < kTracks; ++t)
    {
        auto& track = rack.track (t);
        if (track.voice.has_value())
            restoreSlot (track, t, { vesk::core::SlotKind::Voice, 0 }, dir, trust);
        for (std::int32_t i = 0; i < static_cast<std::int32_t> (track.fx.size()); ++i)
            restoreSlot (track, t, { vesk::core::SlotKind::Fx, i }, dir, trust);
    }

    engine.rebuildGraph (*this, rack);
    engine.allNotesOff();
}

void JucePluginHost::restoreSlot (vesk::core::Track& track, std::int32_t t, const SlotRef& slot, const std::filesystem::path& dir,
                                  const PluginTrust& trust)
{
    auto* record = track.slot (slot);
    if (record == nullptr || record->identity.path.empty())
        return;

    const auto& path = record->identity.path;
    const auto unresolved = [&] (const juce::String& why)
    {
        juce::Logger::writeToLog ("Vesk Rack: plugin UNRESOLVED for track " + juce::String (t) + " " + slotLabel (slot) + " ("
                                  + juce::String::fromUTF8 (path.data(), static_cast<int> (path.size()))
                                  + juce::String::fromUTF8 (u8") \u2014 ") + why + "slot + state_ref preserved");
    };

    // The set names the file, and loading it runs its code: a set must not bring its own. Nothing is
    // loaded from an untrusted path, whether or not something is there yet.
    const auto plugin = std::filesystem::u8path (path);
    if (! trust.allows (plugin))
    {
        std::error_code error;
        unresolved (std::filesystem::exists (plugin, error)
                        ? "not loaded: outside the VST3 folders, the plug-in registry and the plug-ins located by hand; "
                        : "");
        return;
    }

    std::string name;
    Descriptors descriptors;
    if (! loadVst3 (t, slot, juce::File (juce::String::fromUTF8 (path.data(), static_cast<int> (path.size()))), name, descriptors))
    {
        unresolved ({});
        return;
    }

    // Only our own file names are opened: any other state_ref stays in the slot, unused.
    if (isStateRefName (record->state_ref))
        restoreState (t, slot, stateFile (dir, record->state_ref));

    for (const auto& [param_id, value] : currentValues (t, slot))
        record->parameters[param_id] = value;
}
