// Plug-in state files of a set: saving every loaded plug-in's state into "plugin-states" all or
// nothing, carrying the files of plug-ins missing here into another set, restoring slots from them,
// keeping a state that can't be applied, and keeping a set's state_ref values from reaching other files.
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "tests/host/FullDisk.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/StubProcessor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>

namespace
{
namespace fs = std::filesystem;
using hosttest::fx;
using hosttest::kVoice;
using hosttest::testPlugin;
using vesk::core::Slot;
using vesk::core::SlotKind;
using vesk::core::SlotRef;

// Exactly 32 lowercase hex digits, the length a state_ref name needs. The cases below shorten it,
// lengthen it, uppercase it or change a digit.
const std::string kHex32 = "0123456789abcdef0123456789abcdef";

// The slot's identity points at a bundle from the test plugins, and its kind decides the target
// type. state_ref is left empty, so the first save has to name it.
Slot pluginSlot (SlotKind kind, const char* bundle)
{
    Slot slot;
    slot.kind = kind;
    slot.name = bundle;
    slot.target_type = kind == SlotKind::Voice ? vesk::core::TargetType::VstInstrument : vesk::core::TargetType::VstFx;
    slot.identity = { "vst3", testPlugin (bundle).getFullPathName().toStdString() };
    return slot;
}

std::string readText (const fs::path& file)
{
    // Read in binary, so the NUL and 0xff bytes of the carried states compare exactly.
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void writeText (const fs::path& file, const std::string& text)
{
    // The temporary stream writes and closes at the end of the statement, before the caller reads
    // or saves.
    std::ofstream (file, std::ios::binary) << text;
}

std::vector<std::string> fileNames (const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator (dir))
        names.push_back (entry.path().filename().u8string());
    // Sorted, so comparisons do not depend on directory order. Subfolders are listed too, which
    // lets the tests see a folder left in the way.
    std::sort (names.begin(), names.end());
    return names;
}

class PluginStateFilesTest : public ::testing::Test
{
protected:
    // u8path keeps the UTF-8 of the non-ASCII set name intact when the path is built.
    void SetUp() override
    {
        // A set folder whose name leaves ASCII, as the user may name sets.
        setDir = fs::u8path (scratch.getFullPathName().toStdString()) / fs::u8path (u8"Sät ♫.veskrack");
        fs::create_directories (setDir);
    }

    // setDir lies inside scratch, so this removes every set, disk and victim file a test made.
    void TearDown() override { scratch.deleteRecursively(); }

    void load (vesk::core::Rack& rack, int t, const SlotRef& slot)
    {
        // The ASSERTs can only return from this helper, so a failed load still lets the calling
        // test go on. The bundle path is decoded from the slot's UTF-8 identity.
        const auto* record = rack.track (t).slot (slot);
        ASSERT_NE (record, nullptr);
        ASSERT_TRUE (hosttest::loadInto (host, t, slot, juce::File (juce::String::fromUTF8 (record->identity.path.c_str()))));
    }

    /** Voice Test Synth on track 0, two Test Fx on track 3, all loaded. */
    vesk::core::Rack loadedRack()
    {
        vesk::core::Rack rack;
        rack.track (0).voice = pluginSlot (SlotKind::Voice, "Test Synth.vst3");
        // Both effects use the same bundle, so only their slot positions tell their state files
        // apart.
        rack.track (3).fx = { pluginSlot (SlotKind::Fx, "Test Fx.vst3"), pluginSlot (SlotKind::Fx, "Test Fx.vst3") };
        load (rack, 0, kVoice);
        load (rack, 3, fx (0));
        load (rack, 3, fx (1));
        return rack;
    }

    fs::path statesDir() const { return setDir / "plugin-states"; }

    /** As a set save does: the knob turns reach the processors before their states are read. */
    void flushAndSave (vesk::core::Rack& rack)
    {
        // An engine without an audio device is enough to push the pending onParameterChanged
        // values into the processors.
        JuceAudioEngine withoutDevice;
        withoutDevice.flushParameterChanges (host);
        host.saveAllStates (rack, setDir);
    }

    // Declared before host, so JUCE is set up before the host is built and torn down only after
    // the host is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    hosttest::CapturingLogger log;
    // A fresh, not yet existing folder for each test, so tests never see each other's files.
    juce::File scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vesk-states", {});
    fs::path setDir;
    JucePluginHost host;
};

TEST_F (PluginStateFilesTest, StateRefNamesHaveOneShape)
{
    // A name is accepted only as "voice-" or "fx-", then 32 lowercase hex digits, then
    // ".vststate". Any folder part, other case, extra suffix, other prefix or trailing NUL is
    // rejected.
    const std::vector<std::pair<std::string, bool>> cases {
        { "voice-" + kHex32 + ".vststate", true },
        { "fx-" + kHex32 + ".vststate", true },
        { "voice-" + kHex32.substr (1) + ".vststate", false },
        { "voice-" + kHex32 + "0.vststate", false },
        { "voice-0123456789ABCDEF0123456789abcdef.vststate", false },
        { "voice-0123456789abcdeg0123456789abcdef.vststate", false },
        { "voice-" + kHex32 + ".VSTSTATE", false },
        { "voice-" + kHex32 + ".vststate.bak", false },
        { "voice-" + kHex32, false },
        { "synth-" + kHex32 + ".vststate", false },
        { "../voice-" + kHex32 + ".vststate", false },
        { "sub/fx-" + kHex32 + ".vststate", false },
        { "/etc/passwd", false },
        { "..", false },
        { "", false },
        { std::string ("fx-") + kHex32 + ".vststate" + '\0', false },
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ (JucePluginHost::isStateRefName (name), plain) << name;

    for (const auto* prefix : { "voice-", "fx-" })
    {
        const auto made = JucePluginHost::makeStateRef (prefix);
        EXPECT_TRUE (JucePluginHost::isStateRefName (made)) << made;
        EXPECT_EQ (made.rfind (prefix, 0), 0u);
        // Two calls with the same prefix must not produce the same name.
        EXPECT_NE (made, JucePluginHost::makeStateRef (prefix));
    }
}

TEST_F (PluginStateFilesTest, SavingNamesEachLoadedSlotOnceAndRestoringBringsItsStateBack)
{
    auto rack = loadedRack();
    // These changes are still pending, and flushAndSave pushes them into the plug-ins before their
    // states are read.
    host.onParameterChanged (0, kVoice, "p3", 0.75f);
    host.onParameterChanged (3, fx (1), "p0", 0.25f);
    // Cleared so that the empty-log check at the end covers only saving and restoring.
    log.lines.clear();

    flushAndSave (rack);

    // References into the rack, which saveAllStates fills with new names.
    const auto& voiceRef = rack.track (0).voice->state_ref;
    const auto& fx0Ref = rack.track (3).fx[0].state_ref;
    const auto& fx1Ref = rack.track (3).fx[1].state_ref;
    EXPECT_TRUE (std::regex_match (voiceRef, std::regex ("voice-[0-9a-f]{32}\\.vststate")));
    EXPECT_TRUE (std::regex_match (fx0Ref, std::regex ("fx-[0-9a-f]{32}\\.vststate")));
    EXPECT_TRUE (std::regex_match (fx1Ref, std::regex ("fx-[0-9a-f]{32}\\.vststate")));
    auto expected = std::vector<std::string> { voiceRef, fx0Ref, fx1Ref };
    std::sort (expected.begin(), expected.end());
    // Three files, one per loaded slot, and no temporary file left over.
    EXPECT_EQ (fileNames (statesDir()), expected);

    // The file holds exactly the plug-in's bytes.
    juce::MemoryBlock voiceState;
    host.instanceFor (0, kVoice)->getStateInformation (voiceState);
    EXPECT_EQ (readText (statesDir() / voiceRef), std::string (static_cast<const char*> (voiceState.getData()), voiceState.getSize()));

    // A second save keeps the names and overwrites the same files.
    const auto before = std::vector<std::string> { voiceRef, fx0Ref, fx1Ref };
    // Called without a flush; the names given by the first save must stay the same.
    host.saveAllStates (rack, setDir);
    EXPECT_EQ ((std::vector<std::string> { voiceRef, fx0Ref, fx1Ref }), before);
    EXPECT_EQ (fileNames (statesDir()), expected);

    // A fresh host restores each slot's state and writes the values back into the slot.
    JucePluginHost restored;
    // p3 is set to 0 and an unknown "gone" is added, to show that restoring overwrites the values
    // the plug-in reports and keeps the rest.
    rack.track (0).voice->parameters = { { "p3", 0.0f }, { "gone", 0.5f } };
    restored.restoreSlot (rack.track (0), 0, kVoice, statesDir());
    restored.restoreSlot (rack.track (3), 3, fx (0), statesDir());
    restored.restoreSlot (rack.track (3), 3, fx (1), statesDir());

    EXPECT_NEAR (restored.currentValues (0, kVoice).at ("p3"), 0.75f, 1e-6f);
    EXPECT_NEAR (rack.track (0).voice->parameters.at ("p3"), 0.75f, 1e-6f);
    EXPECT_NEAR (rack.track (0).voice->parameters.at ("p2"), 0.2f, 1e-6f);
    EXPECT_EQ (rack.track (0).voice->parameters.at ("gone"), 0.5f); // not reported by the plug-in: kept
    // Nine entries: the values the plug-in reports, plus the kept "gone".
    EXPECT_EQ (rack.track (0).voice->parameters.size(), 9u);
    EXPECT_NEAR (rack.track (3).fx[1].parameters.at ("p0"), 0.25f, 1e-6f);
    // fx[0] was never changed, so it keeps its default of 1.0, while fx[1] brings back its 0.25.
    EXPECT_NEAR (rack.track (3).fx[0].parameters.at ("p0"), 1.0f, 1e-6f);
    EXPECT_EQ (rack.track (0).voice->name, "Test Synth.vst3"); // the set's own fields stay
    EXPECT_TRUE (log.lines.isEmpty());
}

TEST_F (PluginStateFilesTest, SlotsWithoutAPluginKeepTheirStateRefAndGetNoFile)
{
    vesk::core::Rack rack;
    rack.track (1).voice = pluginSlot (SlotKind::Voice, "Moved Away.vst3");
    rack.track (1).voice->state_ref = "voice-" + kHex32 + ".vststate";
    rack.track (1).voice->parameters = { { "p0", 0.5f } };
    // An empty voice has no identity path, so restoring it only tries to load nothing.
    rack.track (2).voice = Slot {}; // an empty voice: no path, nothing to load
    rack.track (2).voice->state_ref = "voice-" + kHex32 + ".vststate";
    // A copy taken before restoring, so the checks below can prove the restore left the slot
    // unchanged.
    const auto unresolved = *rack.track (1).voice;

    host.restoreSlot (rack.track (1), 1, kVoice, statesDir());
    host.restoreSlot (rack.track (2), 2, kVoice, statesDir());
    // Asking for an effect slot the track lacks must neither load anything nor log.
    host.restoreSlot (rack.track (2), 2, fx (0), statesDir()); // a slot the track does not have

    EXPECT_FALSE (host.hasPlugin (1, kVoice));
    EXPECT_FALSE (host.hasPlugin (2, kVoice));
    // Only two lines appear, and the second is the unresolved notice for track 1. Its em dash is
    // built from UTF-8 so it matches the logged text.
    ASSERT_EQ (log.lines.size(), 2);
    EXPECT_TRUE (log.lines[0].startsWith ("Vesk Rack: no VST3 types in "));
    EXPECT_EQ (log.lines[1], "Vesk Rack: plugin UNRESOLVED for track 1 voice (" + juce::String::fromUTF8 (unresolved.identity.path.c_str())
                                 + juce::String::fromUTF8 (u8") \u2014 slot + state_ref preserved"));
    EXPECT_EQ (rack.track (1).voice->identity.path, unresolved.identity.path);
    EXPECT_EQ (rack.track (1).voice->parameters, unresolved.parameters);

    // Neither slot has a loaded plug-in, so saving neither renames its state_ref nor writes a
    // file.
    host.saveAllStates (rack, setDir);
    EXPECT_EQ (rack.track (1).voice->state_ref, unresolved.state_ref);
    EXPECT_EQ (rack.track (2).voice->state_ref, "voice-" + kHex32 + ".vststate");
    EXPECT_TRUE (fileNames (statesDir()).empty());
}

TEST_F (PluginStateFilesTest, AMissingStateFileLoadsThePluginWithItsDefaults)
{
    vesk::core::Rack rack;
    rack.track (0).voice = pluginSlot (SlotKind::Voice, "Test Synth.vst3");
    rack.track (0).voice->state_ref = "voice-" + kHex32 + ".vststate";

    // The named file does not exist, so the plug-in loads with its default p3 of 0.3. The name is
    // kept and nothing is logged.
    host.restoreSlot (rack.track (0), 0, kVoice, statesDir());

    EXPECT_TRUE (host.hasPlugin (0, kVoice));
    EXPECT_NEAR (rack.track (0).voice->parameters.at ("p3"), 0.3f, 1e-6f);
    EXPECT_EQ (rack.track (0).voice->state_ref, "voice-" + kHex32 + ".vststate");
    EXPECT_TRUE (log.lines.isEmpty());
}

/** A plug-in whose state is empty. */
class StatelessInstance : public hosttest::StubProcessor
{
public:
    // Builds on the stub processor; getStateInformation clears the block, so the state comes back
    // empty.
    StatelessInstance() : hosttest::StubProcessor ("Stateless") {}
    void getStateInformation (juce::MemoryBlock& data) override { data.reset(); }
};

TEST_F (PluginStateFilesTest, AnEmptyStateDeletesTheSlotsFile)
{
    vesk::core::Rack rack;
    rack.track (5).fx = { Slot {} };
    rack.track (5).fx[0].kind = SlotKind::Fx;
    rack.track (5).fx[0].state_ref = "fx-" + kHex32 + ".vststate";
    LoadedPlugin record;
    record.instance = std::make_shared<StatelessInstance>();
    // The record is placed straight into host.plugins, so the save sees a loaded instance without
    // loading any bundle.
    host.plugins[{ 5, 1, 0 }] = std::move (record);

    fs::create_directories (statesDir());
    // A file left by an earlier save under the slot's name.
    writeText (statesDir() / rack.track (5).fx[0].state_ref, "an earlier state");

    host.saveAllStates (rack, setDir);
    // Saving an empty state removes the slot's old file and writes no new one.
    EXPECT_TRUE (fileNames (statesDir()).empty());
    EXPECT_TRUE (log.lines.isEmpty());
}

TEST_F (PluginStateFilesTest, StateRefsFromASetNeverReachOutsidePluginStates)
{
    // A file beside the states folder that a hostile set names, holding a state that would change p3.
    JucePluginHost other;
    // A second host writes a real state with p3 at 0.9 into a file beside "plugin-states", which
    // the hostile names below try to reach.
    vesk::core::Rack donor;
    donor.track (0).voice = pluginSlot (SlotKind::Voice, "Test Synth.vst3");
    ASSERT_TRUE (hosttest::loadInto (other, 0, kVoice, testPlugin ("Test Synth.vst3")));
    other.onParameterChanged (0, kVoice, "p3", 0.9f);
    fs::create_directories (statesDir() / "sub");
    const auto victim = setDir / "victim.vststate";
    // stateFile joins setDir and the name, so this writes the victim file one level above
    // "plugin-states".
    ASSERT_TRUE (other.saveState (0, kVoice, JucePluginHost::stateFile (setDir, "victim.vststate")));
    const auto victimBytes = readText (victim);
    const auto absoluteVictim = victim.u8string();

    // Escapes upward, an absolute path, names of the wrong shape, a valid-looking name followed by
    // "..", and the names of folders that exist.
    const std::vector<std::string> hostile {
        "../victim.vststate",
        absoluteVictim,
        "sub/../../victim.vststate",
        "voice-" + kHex32.substr (1) + ".vststate",
        "voice-0123456789ABCDEF0123456789ABCDEF.vststate",
        "voice-" + kHex32 + ".vststate/../../victim.vststate",
        "..",
        ".",
        "sub",
    };
    for (const auto& stateRef : hostile)
    {
        SCOPED_TRACE (stateRef);
        vesk::core::Rack rack;
        rack.track (0).voice = pluginSlot (SlotKind::Voice, "Test Synth.vst3");
        rack.track (0).voice->state_ref = stateRef;

        // Loading: the plug-in comes up without state and the slot keeps its name.
        JucePluginHost loading;
        // p3 reads its default of 0.3, not the victim's 0.9, so no hostile name was followed when
        // reading.
        loading.restoreSlot (rack.track (0), 0, kVoice, statesDir());
        ASSERT_TRUE (loading.hasPlugin (0, kVoice));
        EXPECT_NEAR (loading.currentValues (0, kVoice).at ("p3"), 0.3f, 1e-6f);
        EXPECT_EQ (rack.track (0).voice->state_ref, stateRef);

        // Saving: the slot gets a fresh name of its own inside "plugin-states".
        loading.saveAllStates (rack, setDir);
        // The hostile name is replaced by a valid fresh one. The victim's bytes stay the same and
        // the "sub" folder is not removed.
        const auto& fresh = rack.track (0).voice->state_ref;
        EXPECT_TRUE (std::regex_match (fresh, std::regex ("voice-[0-9a-f]{32}\\.vststate"))) << fresh;
        EXPECT_TRUE (fs::is_regular_file (statesDir() / fresh));
        EXPECT_EQ (readText (victim), victimBytes);
        EXPECT_TRUE (fs::is_directory (statesDir() / "sub"));
        // The file is removed so the next name starts with only "sub" in the states folder.
        fs::remove (statesDir() / fresh);
    }
}

TEST_F (PluginStateFilesTest, AFolderThatCannotBeMadeThrowsBeforeAnythingIsWritten)
{
    auto rack = loadedRack();
    const auto blocker = setDir / "not-a-folder";
    writeText (blocker, "a file where the set folder should be");

    try
    {
        // blocker is a file, so creating blocker/plugin-states fails. The filesystem_error must
        // name that path and the create_directories call.
        host.saveAllStates (rack, blocker);
        FAIL() << "no exception";
    }
    catch (const fs::filesystem_error& e)
    {
        EXPECT_NE (std::string (e.what()).find ("create_directories"), std::string::npos) << e.what();
        EXPECT_EQ (e.path1(), blocker / "plugin-states");
    }
    // The voice's state_ref is still empty, so no name was given before the failure.
    EXPECT_TRUE (rack.track (0).voice->state_ref.empty());
}

/** Every file of the folder with its bytes. */
std::map<std::string, std::string> folderContents (const fs::path& dir)
{
    std::map<std::string, std::string> contents;
    for (const auto& name : fileNames (dir))
        contents[name] = fs::is_regular_file (dir / name) ? readText (dir / name) : "(folder)";
    return contents;
}

TEST_F (PluginStateFilesTest, AStateThatCannotBeWrittenFailsTheSaveAndKeepsEveryOldFile)
{
    auto rack = loadedRack();
    flushAndSave (rack);
    const auto saved = folderContents (statesDir());
    ASSERT_EQ (saved.size(), 3u);

    // The last slot saved finds a folder where its file should go: the two before it were written.
    host.onParameterChanged (0, kVoice, "p3", 0.75f);
    host.onParameterChanged (3, fx (0), "p0", 0.25f);
    // fx[1] gets a fixed name, and a folder with a child inside is made at that name. The write
    // fails for that slot only, after the other two are written.
    rack.track (3).fx[1].state_ref = "fx-" + kHex32 + ".vststate";
    fs::create_directories (statesDir() / rack.track (3).fx[1].state_ref / "in-the-way");
    // Taken after the blocking folder exists, so the comparison at the end includes it.
    auto before = folderContents (statesDir());
    log.lines.clear();

    try
    {
        flushAndSave (rack);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        const std::string text = e.what();
        // The message counts tracks from one ("track 4"), while the log line below counts from
        // zero ("track 3 fx1"). Both refer to track index 3.
        EXPECT_EQ (text.rfind ("the state of Test Fx.vst3 on track 4 could not be written: Could not write ", 0), 0u) << text;
        EXPECT_NE (text.find ("a folder is in the way"), std::string::npos) << text;
    }
    EXPECT_EQ (log.lines, juce::StringArray { "Vesk Rack: failed to write plugin state for track 3 fx1" });
    // The two slots written before the failure did not replace their old files, so the save is all
    // or nothing.
    EXPECT_EQ (folderContents (statesDir()), before) << "old states kept, no temporary file left";
}

TEST_F (PluginStateFilesTest, ASaveOnAFullDiskFailsAndKeepsEveryOldState)
{
    hosttest::FillableDisk disk (fs::u8path (scratch.getFullPathName().toStdString()) / "disk");
    setDir = disk.folder / "Full.veskrack";
    auto rack = loadedRack();
    flushAndSave (rack);
    const auto saved = folderContents (statesDir());
    ASSERT_EQ (saved.size(), 3u);
    const auto refs = std::vector<std::string> { rack.track (0).voice->state_ref, rack.track (3).fx[0].state_ref,
                                                 rack.track (3).fx[1].state_ref };

    host.onParameterChanged (0, kVoice, "p3", 0.75f);
    // A fourth slot with no file yet, so the full disk also blocks a new file, not only
    // overwrites.
    rack.track (5).voice = pluginSlot (SlotKind::Voice, "Test Synth.vst3"); // a slot with no file yet
    load (rack, 5, kVoice);
    disk.fill();
    // The save must throw while the disk is full. After release, the old states and the three
    // names are unchanged.
    EXPECT_THROW (flushAndSave (rack), std::runtime_error);
    disk.release();

    EXPECT_EQ (folderContents (statesDir()), saved);
    EXPECT_EQ ((std::vector<std::string> { rack.track (0).voice->state_ref, rack.track (3).fx[0].state_ref,
                                           rack.track (3).fx[1].state_ref }), refs);

    // With room again the same save goes through, into the same files.
    flushAndSave (rack);
    // Once space is back, the same save succeeds and writes a fourth file, for track 5.
    EXPECT_EQ (fileNames (statesDir()).size(), 4u);
    JucePluginHost restored;
    restored.restoreSlot (rack.track (0), 0, kVoice, statesDir());
    EXPECT_NEAR (restored.currentValues (0, kVoice).at ("p3"), 0.75f, 1e-6f);
}

TEST_F (PluginStateFilesTest, SavingIntoAnotherSetCarriesTheStatesOfPluginsMissingHere)
{
    // The set the rack came from: a state for a plug-in this computer lacks, and one for a slot
    // whose file is gone.
    const auto fromDir = setDir.parent_path() / "From.veskrack";
    // The set being saved from, with its own "plugin-states". Only missingRef gets a file there;
    // goneRef has none.
    fs::create_directories (fromDir / "plugin-states");
    const auto missingRef = "voice-" + kHex32 + ".vststate";
    const auto goneRef = "fx-" + kHex32 + ".vststate";
    // The length is given explicitly, so the NUL and 0xff bytes stay in the state that must be
    // carried byte for byte.
    const std::string missingBytes ("a sound made elsewhere\0\xff", 25);
    writeText (fromDir / "plugin-states" / missingRef, missingBytes);

    vesk::core::Rack rack;
    rack.track (0).voice = pluginSlot (SlotKind::Voice, "Test Synth.vst3");
    load (rack, 0, kVoice);
    rack.track (1).voice = pluginSlot (SlotKind::Voice, "Moved Away.vst3");
    rack.track (1).voice->state_ref = missingRef;
    rack.track (1).fx = { pluginSlot (SlotKind::Fx, "Moved Away.vst3") };
    rack.track (1).fx[0].state_ref = goneRef;

    // fromDir is the set the rack came from. States of slots whose plug-in is not loaded are
    // copied from there into setDir.
    host.saveAllStates (rack, setDir, fromDir);

    // The carried file keeps its name and bytes. A name with no source file is not created, and
    // the loaded voice gets a file of its own.
    EXPECT_EQ (readText (statesDir() / missingRef), missingBytes);
    EXPECT_FALSE (fs::exists (statesDir() / goneRef));
    EXPECT_TRUE (fs::is_regular_file (statesDir() / rack.track (0).voice->state_ref));
    EXPECT_EQ (rack.track (1).voice->state_ref, missingRef);

    // Saving into the folder it came from, under another spelling, copies nothing onto itself.
    const auto sameDir = fromDir.parent_path() / "." / fromDir.filename();
    // "." makes a different spelling of fromDir. Copying a file onto itself must leave its bytes
    // intact.
    host.saveAllStates (rack, sameDir, fromDir);
    EXPECT_EQ (readText (fromDir / "plugin-states" / missingRef), missingBytes);

    // A carried file is part of the save: a slot failing after it leaves the new set without it.
    const auto otherDir = setDir.parent_path() / "Other.veskrack";
    rack.track (2).voice = pluginSlot (SlotKind::Voice, "Test Synth.vst3");
    load (rack, 2, kVoice);
    // The last digit differs, so this name cannot clash with missingRef. A folder made at that
    // name in Other makes the voice's write fail.
    rack.track (2).voice->state_ref = "voice-" + kHex32.substr (0, 31) + "1.vststate";
    fs::create_directories (otherDir / "plugin-states" / rack.track (2).voice->state_ref);
    EXPECT_THROW (host.saveAllStates (rack, otherDir, fromDir), std::runtime_error);
    // Only the blocking folder remains, so the carried file written earlier in the same save was
    // taken back.
    EXPECT_EQ (fileNames (otherDir / "plugin-states"), std::vector<std::string> { rack.track (2).voice->state_ref });
}

TEST_F (PluginStateFilesTest, AStateFileThatCannotBeAppliedIsKeptAndTheSlotSavesUnderANewName)
{
    // A real state, to cut short.
    juce::MemoryBlock real;
    {
        // A real state with p3 at 0.75; the "cut short" case keeps its first half.
        JucePluginHost source;
        ASSERT_TRUE (hosttest::loadInto (source, 0, kVoice, testPlugin ("Test Synth.vst3")));
        source.onParameterChanged (0, kVoice, "p3", 0.75f);
        source.instanceFor (0, kVoice)->getStateInformation (real);
    }
    const std::string whole (static_cast<const char*> (real.getData()), real.getSize());

    struct Case
    {
        const char* what;
        std::function<void (const fs::path&)> make;
    };
    const std::vector<Case> cases {
        { "an empty file, as a failed write leaves", [] (const fs::path& file) { writeText (file, ""); } },
        { "a file cut short", [&] (const fs::path& file) { writeText (file, whole.substr (0, whole.size() / 2)); } },
        { "another program's bytes", [] (const fs::path& file) { writeText (file, "<not a plug-in state/>"); } },
        { "a folder in its place", [] (const fs::path& file) { fs::create_directories (file); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts with a states folder holding only the damaged file.
        fs::remove_all (statesDir());
        fs::create_directories (statesDir());
        const auto oldRef = "voice-" + kHex32 + ".vststate";
        c.make (statesDir() / oldRef);
        const auto before = folderContents (statesDir());

        vesk::core::Rack rack;
        rack.track (2).voice = pluginSlot (SlotKind::Voice, "Test Synth.vst3");
        rack.track (2).voice->state_ref = oldRef;
        JucePluginHost loading;
        log.lines.clear();
        loading.restoreSlot (rack.track (2), 2, kVoice, statesDir());

        ASSERT_TRUE (loading.hasPlugin (2, kVoice));
        // The plug-in loads with its default p3 of 0.3, whichever way the file fails.
        EXPECT_NEAR (rack.track (2).voice->parameters.at ("p3"), 0.3f, 1e-6f) << "the plug-in's defaults";
        EXPECT_EQ (log.lines, juce::StringArray { "Vesk Rack: plugin state could not be applied for track 2 voice ("
                                                  + JucePluginHost::stateFile (statesDir(), oldRef).getFullPathName()
                                                  + juce::String::fromUTF8 (u8") \u2014 file kept, next save writes a new state_ref") });
        // Restoring gives the slot a new valid name at once, so the next save cannot overwrite the
        // kept file.
        const auto newRef = rack.track (2).voice->state_ref;
        EXPECT_NE (newRef, oldRef);
        EXPECT_TRUE (JucePluginHost::isStateRefName (newRef)) << newRef;

        loading.saveAllStates (rack, setDir);
        auto after = folderContents (statesDir());
        EXPECT_EQ (after.erase (newRef), 1u);
        // After the save, the folder holds exactly what it held before plus the new file. The
        // damaged file or folder is left as it was.
        EXPECT_EQ (after, before);
    }
}

TEST_F (PluginStateFilesTest, LoadingASetReplacesEveryPluginAndPublishesThemAtTheDevicesRate)
{
    auto saved = loadedRack();
    host.onParameterChanged (0, kVoice, "p3", 0.75f);
    host.onParameterChanged (3, fx (1), "p0", 0.25f);
    // A voice on track 3 as well, so the two effects have something to process.
    saved.track (3).voice = pluginSlot (SlotKind::Voice, "Test Synth.vst3"); // effects play behind a voice
    load (saved, 3, kVoice);
    // A bundle that is not there, which leaves track 5 unresolved.
    saved.track (5).voice = pluginSlot (SlotKind::Voice, "Moved Away.vst3");
    flushAndSave (saved);

    // A running program: another set's plug-in in the host, the device at 48 kHz with 1024 samples.
    JuceAudioEngine engine;
    // The master is prepared at 48000 Hz with 1024 samples; the restored plug-ins must end up at
    // these figures.
    engine.master = std::make_unique<vesk::host::MasterProcessor>();
    engine.master->prepareToPlay (48000.0, 1024);
    JucePluginHost running;
    ASSERT_TRUE (hosttest::loadInto (running, 9, kVoice, testPlugin ("Test Synth.vst3")));
    // A weak pointer, so the test can prove the earlier set's instance was destroyed rather than
    // only removed from the host.
    const std::weak_ptr<juce::AudioPluginInstance> stray = running.instanceFor (9, kVoice);
    log.lines.clear();

    auto loaded = saved; // as read back from "project.json"
    // Restores every slot into running, replaces its old plug-ins, rebuilds the engine's routes
    // and requests a panic on the master.
    running.restoreAllStates (engine, loaded, setDir);

    EXPECT_FALSE (running.hasPlugin (9, kVoice));
    EXPECT_TRUE (stray.expired());
    ASSERT_NE (engine.current, nullptr);
    const auto& routes = engine.current->routes;
    ASSERT_EQ (routes[0].chain.size(), 1u);
    EXPECT_EQ (routes[0].chain[0], running.instanceFor (0, kVoice));
    // Voice, then fx(0), then fx(1), so the second effect is last in the chain.
    ASSERT_EQ (routes[3].chain.size(), 3u);
    EXPECT_EQ (routes[3].chain[2], running.instanceFor (3, fx (1)));
    // The unresolved track gets an empty chain rather than none.
    EXPECT_TRUE (routes[5].chain.empty());
    EXPECT_TRUE (engine.master->panicRequested.load());

    EXPECT_NEAR (loaded.track (0).voice->parameters.at ("p3"), 0.75f, 1e-6f);
    EXPECT_NEAR (loaded.track (3).fx[1].parameters.at ("p0"), 0.25f, 1e-6f);
    EXPECT_EQ (loaded.track (5).voice->identity.path, saved.track (5).voice->identity.path);
    EXPECT_TRUE (log.lines.contains ("Vesk Rack: plugin UNRESOLVED for track 5 voice (" + juce::String::fromUTF8 (saved.track (5).voice->identity.path.c_str())
                                     + juce::String::fromUTF8 (u8") \u2014 slot + state_ref preserved")));
    EXPECT_TRUE (log.lines.contains ("Vesk Rack: multi-track graph rebuilt"));

    // Loaded at 44100 Hz and 512 samples, then prepared again at the device's figures.
    const auto state = hosttest::pluginStateXml (*running.instanceFor (0, kVoice));
    // The test plug-in's state records the rate and block size it was last prepared with, which
    // shows the device's figures replaced those it was loaded with.
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getDoubleAttribute ("sampleRate"), 48000.0);
    EXPECT_EQ (state->getIntAttribute ("blockSize"), 1024);
}
} // namespace
