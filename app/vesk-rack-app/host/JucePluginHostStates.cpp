// The plug-in state files of a set: one file per loaded plug-in in the set's "plugin-states"
// folder, named by its slot's state_ref. A save replaces them all or none: a state that can't be
// written fails the save before "project.json" is touched, and every old state stays.
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "app/vesk-rack-app/host/JuceAudioEngine.h"

#include "core/FileIo.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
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

/** Calls visit (track, track number, slot) for every voice and effect of the rack, in track order. */
template <typename Visit>
void forEachSlot (vesk::core::Rack& rack, Visit&& visit)
{
    for (std::int32_t t = 0; t < kTracks; ++t)
    {
        auto& track = rack.track (t);
        if (track.voice.has_value())
            visit (track, t, vesk::core::SlotRef { vesk::core::SlotKind::Voice, 0 });
        for (std::int32_t i = 0; i < static_cast<std::int32_t> (track.fx.size()); ++i)
            visit (track, t, vesk::core::SlotRef { vesk::core::SlotKind::Fx, i });
    }
}

/** Whether a save into setDir has to bring the state files of fromSetDir along: there is such a
    folder and it is not setDir under another spelling. */
bool isOtherSetFolder (const std::filesystem::path& fromSetDir, const std::filesystem::path& setDir)
{
    if (fromSetDir.empty())
        return false;
    std::error_code error;
    const auto same = std::filesystem::equivalent (fromSetDir, setDir, error);
    return ! error && ! same;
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

std::string JucePluginHost::statePrefix (const SlotRef& slot)
{
    return slot.kind == vesk::core::SlotKind::Voice ? "voice-" : "fx-";
}

juce::File JucePluginHost::stateFile (const std::filesystem::path& dir, const std::string& stateRef)
{
    return fileFromPath (dir / stateRef);
}

void JucePluginHost::saveAllStates (vesk::core::Rack& rack, const std::filesystem::path& setDir,
                                    const std::filesystem::path& fromSetDir)
{
    const auto dir = setDir / "plugin-states";
    std::error_code error;
    std::filesystem::create_directories (dir, error);
    if (! error && ! std::filesystem::is_directory (dir, error))
        error = std::make_error_code (std::errc::not_a_directory);
    if (error)
        throw std::filesystem::filesystem_error ("create_directories", dir, error);

    const auto carryFrom = isOtherSetFolder (fromSetDir, setDir) ? fromSetDir / "plugin-states" : std::filesystem::path();

    // Every new file is written whole before the first one replaces an old one; an exception on
    // the way leaves the group to remove what it wrote.
    vesk::core::AtomicFileGroup files;
    forEachSlot (rack, [&] (vesk::core::Track& track, std::int32_t t, const SlotRef& slot)
    {
        if (hasPlugin (t, slot))
            saveSlotState (track, t, slot, statePrefix (slot), dir, files);
        else if (const auto* record = track.slot (slot); record != nullptr && ! carryFrom.empty())
            carrySlotState (*record, carryFrom, dir, files);
    });
    files.commit();
}

void JucePluginHost::saveSlotState (vesk::core::Track& track, std::int32_t t, const SlotRef& slot,
                                    const std::string& prefix, const std::filesystem::path& dir,
                                    vesk::core::AtomicFileGroup& files)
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

    try
    {
        stageState (t, slot, dir / record->state_ref, files);
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("Vesk Rack: failed to write plugin state for track " + juce::String (t) + " "
                                  + slotLabel (slot));
        throw std::runtime_error ("the state of " + record->name + " on track " + std::to_string (t + 1)
                                  + " could not be written: " + e.what());
    }
}

void JucePluginHost::carrySlotState (const vesk::core::Slot& record, const std::filesystem::path& fromDir,
                                     const std::filesystem::path& dir, vesk::core::AtomicFileGroup& files)
{
    // Only a slot that names a plug-in this computer lacks has a state worth carrying; live inputs
    // and empty voices have no plug-in file.
    if (record.identity.path.empty() || ! isStateRefName (record.state_ref))
        return;
    const auto source = fromDir / record.state_ref;
    if (! vesk::core::isRegularFile (source))
        return;

    juce::MemoryBlock data;
    if (! fileFromPath (source).loadFileAsData (data))
        throw std::runtime_error ("the state of " + record.name + " could not be read from " + source.u8string());
    files.stage (dir / record.state_ref, std::string_view (static_cast<const char*> (data.getData()), data.getSize()));
}

void JucePluginHost::restoreAllStates (JuceAudioEngine& engine, vesk::core::Rack& rack, const std::filesystem::path& setDir)
{
    const auto dir = setDir / "plugin-states";

    // The audio thread must stop playing the old instances before they go.
    engine.clearGraph();
    unloadAll();

    forEachSlot (rack, [&] (vesk::core::Track& track, std::int32_t t, const SlotRef& slot) { restoreSlot (track, t, slot, dir); });

    engine.rebuildGraph (*this, rack);
    engine.allNotesOff();
}

void JucePluginHost::restoreSlot (vesk::core::Track& track, std::int32_t t, const SlotRef& slot, const std::filesystem::path& dir)
{
    auto* record = track.slot (slot);
    if (record == nullptr || record->identity.path.empty())
        return;

    const auto& path = record->identity.path;
    std::string name;
    Descriptors descriptors;
    if (! loadVst3 (t, slot, juce::File (juce::String::fromUTF8 (path.data(), static_cast<int> (path.size()))), name, descriptors))
    {
        juce::Logger::writeToLog ("Vesk Rack: plugin UNRESOLVED for track " + juce::String (t) + " " + slotLabel (slot) + " ("
                                  + juce::String::fromUTF8 (path.data(), static_cast<int> (path.size()))
                                  + juce::String::fromUTF8 (u8") \u2014 slot + state_ref preserved"));
        return;
    }

    applySavedState (*record, t, slot, dir);
}

void JucePluginHost::applySavedState (vesk::core::Slot& record, std::int32_t t, const SlotRef& slot,
                                      const std::filesystem::path& dir)
{
    // Only our own file names are opened: any other state_ref stays in the slot, unused.
    if (isStateRefName (record.state_ref))
    {
        const auto file = stateFile (dir, record.state_ref);
        if (file.exists() && ! restoreState (t, slot, file))
        {
            // The plug-in now plays its defaults; saving those under the old name would destroy the
            // one copy of the user's sound, which another computer or version may still read.
            juce::Logger::writeToLog ("Vesk Rack: plugin state could not be applied for track " + juce::String (t) + " "
                                      + slotLabel (slot) + " (" + file.getFullPathName()
                                      + juce::String::fromUTF8 (u8") \u2014 file kept, next save writes a new state_ref"));
            record.state_ref = makeStateRef (statePrefix (slot));
        }
    }

    for (const auto& [param_id, value] : currentValues (t, slot))
        record.parameters[param_id] = value;
}
