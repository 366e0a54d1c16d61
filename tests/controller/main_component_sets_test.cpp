// The set actions driven through the main component: a new set, saving, saving as and loading with the
// test plug-ins' states, the choosers answered by the test, and every failure text; and the saved
// sounds of plug-ins that went missing, through a full disk, a Save As and a locate. No audio device
// runs here unless a test opens the fake one.
#include "core/ProjectFile.h"
#include "tests/controller/ControllerFixture.h"
#include "tests/controller/MessageLoop.h"
#include "tests/host/EngineTestSupport.h"
#include "tests/host/FullDisk.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace controllertest;
using hosttest::fx;
using hosttest::kVoice;
using vesk::core::Slot;
using vesk::core::SlotKind;
using vesk::core::SlotRef;
using vesk::core::TargetType;

// The flags each chooser must carry: Save As may pick a folder, since a set is a folder, and warns
// before overwriting; Load accepts either a file or a folder.
constexpr int kSaveAsFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectDirectories
                           | juce::FileBrowserComponent::warnAboutOverwriting;
constexpr int kLoadFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                         | juce::FileBrowserComponent::canSelectDirectories;

// Lower-case keys with Ctrl and no text character, as keyPressed receives them; the upper-case S
// case is built inline further down.
const juce::KeyPress ctrlS ('s', juce::ModifierKeys::ctrlModifier, 0);
const juce::KeyPress ctrlO ('o', juce::ModifierKeys::ctrlModifier, 0);
// Ctrl+P opens the chooser for locating a plug-in, which these tests answer with a bundle.
const juce::KeyPress ctrlP ('p', juce::ModifierKeys::ctrlModifier, 0);

/** One chooser the component opened, with the answer it waits for. */
struct ChooserRequest
{
    // The first four fields copy openChooser's arguments so a test can check them before
    // answering.
    juce::String title;
    juce::File initialLocation;
    juce::String pattern;
    int flags = 0;
    // Emptied when answered, so a second answer to the same request trips the check in answer.
    std::function<void (const juce::File&)> onResult;
};

/** The main component with its choosers answered by the test instead of a dialog. */
class ScriptedMainComponent : public MainComponent
{
public:
    using MainComponent::MainComponent;

    // Only records the request; nothing happens until the test calls answer, so title, start,
    // pattern and flags can be inspected first and a chooser can be left unanswered.
    void openChooser (const juce::String& title, const juce::File& initialLocation, const juce::String& pattern,
                      int chooserFlags, std::function<void (const juce::File&)> onResult) override
    {
        requests.push_back ({ title, initialLocation, pattern, chooserFlags, std::move (onResult) });
    }

    /** Answers the chooser opened last; the answer may open the next one. */
    void answer (const juce::File& file)
    {
        ASSERT_FALSE (requests.empty());
        // The callback is moved out before it runs because it may open another chooser, which
        // pushes onto requests and can reallocate the vector under the running callback.
        auto onResult = std::exchange (requests.back().onResult, nullptr);
        ASSERT_TRUE (onResult != nullptr) << "answered twice";
        // An empty file stands for a cancelled chooser in these tests.
        onResult (file);
    }

    // Never cleared: tests compare its size before and after an action to tell whether that action
    // asked for a location.
    std::vector<ChooserRequest> requests;
};

/** Throws out of the first log line that begins with `trigger`, then only keeps lines: a way to make
    a step deep inside a set load fail. */
class FailingLogger : public juce::Logger
{
public:
    explicit FailingLogger (juce::String triggerText) : trigger (std::move (triggerText)) {}

    // Every message is kept, including the one that throws; only the first message starting with
    // the trigger throws, later matches are just kept.
    void logMessage (const juce::String& message) override
    {
        lines.add (message);
        if (! fired && message.startsWith (trigger))
        {
            fired = true;
            throw std::runtime_error ("injected failure");
        }
    }

    juce::String trigger;
    bool fired = false;
    juce::StringArray lines;
};

// A missing file or text that is not JSON makes parse throw, which fails the calling test.
nlohmann::json readJson (const fs::path& file)
{
    std::ifstream in (file);
    return nlohmann::json::parse (in);
}

// Binary mode so bytes compared between saves are exactly what is on disk; a file that cannot be
// opened yields an empty string.
std::string readText (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// u8path keeps non-ASCII characters of JUCE's UTF-8 path intact when handing it to
// std::filesystem.
fs::path pathOf (const juce::File& file)
{
    return fs::u8path (file.getFullPathName().toStdString());
}

// regex_match needs the whole name to match: the prefix, exactly 32 lower-case hex digits, then
// ".vststate"; an upper-case digit or extra character fails. The prefix goes in as regex text, so
// it must hold no regex specials.
bool isStateFileName (const std::string& name, const std::string& prefix)
{
    return std::regex_match (name, std::regex (prefix + "[0-9a-f]{32}\\.vststate"));
}

/** Every file under the folder, by its path inside it, with its bytes. */
std::map<std::string, std::string> filesUnder (const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator (dir))
        if (entry.is_regular_file())
            files[fs::relative (entry.path(), dir).u8string()] = readText (entry.path());
    return files;
}

// The card the plug-in browser would show for Test Synth; passed an empty File its path is empty,
// passed the bundle it knows where the plug-in lives.
vesk::library::PluginCard synthCard (const juce::File& bundle)
{
    vesk::library::PluginCard card;
    card.vendor = "Vesk Test";
    card.product = "Test Synth";
    card.type = "instrument";
    card.path = bundle.getFullPathName().toStdString();
    return card;
}

class SetActionsTest : public ControllerTest
{
protected:
    // The component is built here instead of through start(), so it is the scripted one; scripted
    // is a non-owning pointer to the object main owns.
    void SetUp() override
    {
        model = std::make_unique<AppModel>();
        auto scriptedMain = std::make_unique<ScriptedMainComponent> (*model);
        scripted = scriptedMain.get();
        main = std::move (scriptedMain);
        // Taking the log empties it, so each test sees only lines from its own steps.
        log.taken();
    }

    /** The fake device type in place of a sound card; the test drives no callbacks. */
    void useFakeSoundCard()
    {
        // Adds the fake type and makes it current; the second argument lets the manager open that
        // type's default devices.
        model->engine.deviceManager.addAudioDeviceType (std::make_unique<vesk::test::FakeAudioDeviceType>());
        model->engine.deviceManager.setCurrentAudioDeviceType ("Fake", true);
    }

    /** A slot record naming the bundle, with the host's instance of it loaded into that slot. */
    void loadPlugin (int track, const SlotRef& ref, const juce::File& bundle)
    {
        Slot slot;
        slot.kind = ref.kind;
        slot.name = bundle.getFileNameWithoutExtension().toStdString();
        slot.target_type = ref.kind == SlotKind::Voice ? TargetType::VstInstrument : TargetType::VstFx;
        slot.identity = { "vst3", bundle.getFullPathName().toStdString() };
        // A voice replaces the track's voice, an effect is appended, so effect refs must be loaded
        // in index order: fx(0) before fx(1).
        auto& t = rack().track (track);
        if (ref.kind == SlotKind::Voice)
            t.voice = slot;
        else
            t.fx.push_back (slot);
        // The bundle path goes into the failure message so a missing test plug-in is easy to spot.
        ASSERT_TRUE (hosttest::loadInto (model->host, track, ref, bundle)) << bundle.getFullPathName();
    }

    /** Test Synth as track 0's voice, Test Fx twice in track 3's chain, all playing. */
    void loadThreePlugins()
    {
        loadPlugin (0, kVoice, hosttest::testPlugin ("Test Synth.vst3"));
        loadPlugin (3, fx (0), hosttest::testPlugin ("Test Fx.vst3"));
        loadPlugin (3, fx (1), hosttest::testPlugin ("Test Fx.vst3"));
        // The graph is rebuilt once after all three loads so the engine's routes reflect every
        // slot.
        model->engine.rebuildGraph (model->host, rack());
    }

    // Nothing creates this folder at fixture start; the first save that asks for a location
    // creates it.
    juce::File setsFolder() const { return fileOf (home.library / "sets"); }
    juce::File scratchFile (const std::string& name) const { return fileOf (home.scratch / name); }

    /** Saves through "Save set as", answered with the folder. */
    void saveAs (const juce::File& folder)
    {
        main->doSaveAs();
        scripted->answer (folder);
    }

    // Taking the log empties it, so a second call looking for the same line fails.
    bool logged (const juce::String& line) { return log.taken().contains (line); }

    /** A set saved with Test Synth as track 0's voice, its p3 turned to 0.75, from a copy of the
        bundle that is then deleted, loaded again: the voice is UNRESOLVED, its state file waits. */
    juce::File loadSetWithMissingSynth (const std::string& name)
    {
        // Each name gets its own scratch copy, so every case's set records a different bundle
        // path.
        const auto moved = scratchFile ("moved-" + name).getChildFile ("Test Synth.vst3");
        EXPECT_TRUE (hosttest::testPlugin ("Test Synth.vst3").copyDirectoryTo (moved));
        loadPlugin (0, kVoice, moved);
        // Turned before saving so the saved state file holds 0.75, a value the plug-in's defaults
        // do not give.
        main->perform.onVoiceParameter ("p3", 0.75f);
        const auto folder = setsFolder().getChildFile (name + ".veskrack");
        saveAs (folder);
        EXPECT_TRUE (moved.getParentDirectory().deleteRecursively());
        // A new set empties the host first; the load then cannot find the deleted bundle, so the
        // slot stays without an instance.
        main->newSet();
        main->loadSet (folder);
        EXPECT_FALSE (model->host.hasPlugin (0, kVoice));
        EXPECT_EQ (main->currentSetFile, folder);
        return folder;
    }

    /** Test Synth's own p3, as its state holds it; -1 without a plug-in. */
    double synthP3()
    {
        auto instance = model->host.instanceFor (0, kVoice);
        // -1 marks an empty slot, so a failed locate shows up as a wrong value rather than a
        // crash.
        return instance != nullptr ? vesk::test::synthState (*instance, "p3") : -1.0;
    }

    ScriptedMainComponent* scripted = nullptr;
};

TEST_F (SetActionsTest, SetPanelRowsAndKeysReachTheSetActionsWithThePanelHidden)
{
    const auto saved = scratchFile ("Saved.veskrack");
    vesk::core::saveProject (vesk::core::Project {}, pathOf (saved));
    struct Case
    {
        const char* what;
        std::function<bool()> trigger; // true when a key was taken
        const char* chooserTitle;      // the chooser it opens, if any
    };
    // Order matters: "Save set" and Ctrl+S ask for a location only while the set has no folder,
    // and the last case loads a saved set, which gives it one.
    const std::vector<Case> cases {
        { "Load set…", [&] { main->setPanel.onLoadSet(); return true; }, "Load set" },
        { "Save set", [&] { main->setPanel.onSave(); return true; }, "Save set as" },
        { "Save set as…", [&] { main->setPanel.onSaveAs(); return true; }, "Save set as" },
        { "Ctrl+S", [&] { return main->keyPressed (ctrlS); }, "Save set as" },
        { "Ctrl+upper-case S", [&] { return main->keyPressed (juce::KeyPress ('S', juce::ModifierKeys::ctrlModifier, 0)); }, "Save set as" },
        { "Ctrl+O", [&] { return main->keyPressed (ctrlO); }, "Load set" },
        { "Ctrl+Shift+S",
          [&] { return ! main->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)); },
          nullptr },
        // Last: the set it loads has a folder, so Ctrl+S would no longer ask.
        { "a saved set", [&] { main->setPanel.onOpenSet (saved); return true; }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Shown before each case so the check that a panel action hides it has something to hide.
        main->setPanel.setVisible (true);
        const auto requestsBefore = scripted->requests.size();
        EXPECT_TRUE (c.trigger());
        if (c.chooserTitle != nullptr)
        {
            ASSERT_EQ (scripted->requests.size(), requestsBefore + 1);
            EXPECT_EQ (scripted->requests.back().title, c.chooserTitle);
        }
        else
        {
            EXPECT_EQ (scripted->requests.size(), requestsBefore);
        }
        // The hidden-panel check is made for the panel's rows and the saved-set row only; key
        // presses are not checked for it.
        if (juce::String (c.what).startsWith ("Ctrl"))
            continue;
        EXPECT_FALSE (main->setPanel.isVisible());
    }
    // Only the last case changes the set's folder, so this checks the saved-set row alone.
    EXPECT_EQ (main->currentSetFile, saved) << "a saved set's row loads that set";
}

TEST_F (SetActionsTest, NewSetLeavesAnEmptyUntitledSetWithAFreshIdAndNoFolder)
{
    loadThreePlugins();
    model->project.name = "Gig";
    rack().track (5).name = "Bass";
    rack().setSelectedTrack (3);
    // Set by hand only so that newSet can be seen clearing it.
    main->currentSetFile = scratchFile ("Gig.veskrack");
    const auto previousId = model->project.project_id;

    main->setPanel.setVisible (true);
    main->setPanel.onNewSet();

    const auto& project = model->project;
    EXPECT_EQ (project.name, "Untitled set");
    EXPECT_EQ (project.origin, "vesk-rack");
    // A 36-character id that differs from the old one, so a new set never reuses the previous
    // set's identity.
    EXPECT_EQ (project.project_id.size(), 36u);
    EXPECT_NE (project.project_id, previousId);
    EXPECT_TRUE (project.paired_vesk_project_id.empty());
    EXPECT_TRUE (project.extras.empty());
    EXPECT_EQ (project.rack.selected_track, 0);
    for (int t = 0; t < vesk::core::kTrackCount; ++t)
    {
        EXPECT_FALSE (project.rack.track (t).voice.has_value()) << t;
        EXPECT_TRUE (project.rack.track (t).fx.empty()) << t;
        EXPECT_TRUE (project.rack.track (t).name.empty()) << t;
    }
    EXPECT_TRUE (model->host.plugins.empty());
    EXPECT_EQ (main->currentSetFile, juce::File());
    EXPECT_FALSE (main->setPanel.isVisible());

    ASSERT_NE (model->engine.current, nullptr);
    for (const auto& route : model->engine.current->routes)
        EXPECT_TRUE (route.chain.empty());
    // A load asks for a panic (checked in the save-as test); a new set must not.
    EXPECT_FALSE (model->engine.master->panicRequested.load()) << "a new set sends no panic";
    EXPECT_TRUE (main->perform.titleLabel.getText().startsWith ("Voice")) << "the screens show the new set";
    // The MIDI target follows the reset selected_track of 0, not the track 3 selected before.
    EXPECT_EQ (model->engine.master->midiTargetTrack.load(), 0);
}

TEST_F (SetActionsTest, SaveAsThenLoadBringsBackTheRackAndThePluginStates)
{
    loadThreePlugins();
    main->perform.onVoiceParameter ("p0", 0.3f);
    model->project.name = "Gig";
    const auto projectId = model->project.project_id;

    const auto folder = setsFolder().getChildFile ("Demo.veskrack");
    // Answered without the set ending; the save adds ".veskrack", which is why the current folder
    // is Demo.veskrack.
    saveAs (setsFolder().getChildFile ("Demo"));
    EXPECT_EQ (main->currentSetFile, folder);

    const auto setDir = pathOf (folder);
    const auto doc = readJson (setDir / "project.json");
    EXPECT_EQ (doc["name"], "Gig") << "the set's name does not follow its folder";
    // Each slot's state_ref names its file under plugin-states: "voice-" for voices, "fx-" for
    // effects, then 32 hex digits.
    const std::string voiceState = doc["tracks"][0]["voice"]["state_ref"];
    EXPECT_TRUE (isStateFileName (voiceState, "voice-")) << voiceState;
    std::vector<std::string> states { voiceState };
    // Track 3's two effects are the same plug-in, yet each gets a state file of its own.
    for (std::size_t i = 0; i < 2; ++i)
    {
        const std::string fxState = doc["tracks"][3]["fx"][i]["state_ref"];
        EXPECT_TRUE (isStateFileName (fxState, "fx-")) << fxState;
        states.push_back (fxState);
    }
    for (const auto& name : states)
        EXPECT_TRUE (fs::is_regular_file (setDir / "plugin-states" / name)) << name;
    EXPECT_TRUE (fs::is_directory (setDir / "thumbnails"));
    EXPECT_TRUE (fs::is_directory (setDir / "templates"));

    main->newSet();
    ASSERT_TRUE (model->host.plugins.empty());

    // Ctrl+O: a cancelled chooser changes nothing, an answered one loads the set.
    EXPECT_TRUE (main->keyPressed (ctrlO));
    // The Save As request and this Load request.
    ASSERT_EQ (scripted->requests.size(), 2u);
    const auto& load = scripted->requests.back();
    EXPECT_EQ (load.title, "Load set");
    EXPECT_EQ (load.initialLocation, setsFolder());
    EXPECT_EQ (load.pattern, "*.veskrack");
    EXPECT_EQ (load.flags, kLoadFlags);
    // Cancelled: the untitled set from newSet is still there.
    scripted->answer (juce::File());
    EXPECT_EQ (model->project.name, "Untitled set");

    main->keyPressed (ctrlO);
    scripted->answer (folder);
    // Empties the lines the load wrote so later checks see only their own.
    log.taken();

    EXPECT_EQ (model->project.name, "Gig");
    EXPECT_EQ (model->project.project_id, projectId);
    EXPECT_EQ (main->currentSetFile, folder);
    auto* synth = model->host.instanceFor (0, kVoice).get();
    ASSERT_NE (synth, nullptr);
    // The value comes back twice: inside the plug-in from its state file, and in the rack's
    // parameter map.
    EXPECT_FLOAT_EQ ((float) vesk::test::synthState (*synth, "p0"), 0.3f) << "Test Synth's state came back from its file";
    EXPECT_FLOAT_EQ (rack().track (0).voice->parameters.at ("p0"), 0.3f);
    EXPECT_EQ (rack().track (0).voice->state_ref, voiceState);
    EXPECT_TRUE (model->host.hasPlugin (3, fx (0)));
    EXPECT_TRUE (model->host.hasPlugin (3, fx (1)));
    ASSERT_NE (model->engine.current, nullptr);
    EXPECT_EQ (model->engine.current->routes[0].chain.size(), 1u);
    // Track 3 holds two effects but no voice, so its route plays nothing.
    EXPECT_EQ (model->engine.current->routes[3].chain.size(), 0u) << "a track without a voice plays none of its effects";
    EXPECT_TRUE (model->engine.master->panicRequested.load());
    EXPECT_TRUE (main->perform.titleLabel.getText().startsWith ("Test Synth"));

    // Loaded from a folder, Ctrl+S writes there without asking, into the same state files.
    rack().track (0).name = "Lead";
    EXPECT_TRUE (main->keyPressed (ctrlS));
    // Still three requests, the Save As and the two Ctrl+O; Ctrl+S asked nothing.
    EXPECT_EQ (scripted->requests.size(), 3u);
    EXPECT_EQ (readJson (setDir / "project.json")["tracks"][0]["name"], "Lead");
    // Exactly three state files, so the second save wrote over the same state_refs instead of
    // adding new ones.
    EXPECT_EQ (std::distance (fs::directory_iterator (setDir / "plugin-states"), fs::directory_iterator()), 3);
}

TEST_F (SetActionsTest, SaveBeforeAnyLoadOrSaveAsksWhereAtTheUntitledSetInTheSetsFolder)
{
    // The sets folder is missing until the save asks; Ctrl+S creates it before opening the
    // chooser.
    ASSERT_FALSE (setsFolder().exists());
    EXPECT_TRUE (main->keyPressed (ctrlS));
    EXPECT_TRUE (setsFolder().isDirectory());
    ASSERT_EQ (scripted->requests.size(), 1u);
    const auto& request = scripted->requests.front();
    EXPECT_EQ (request.title, "Save set as");
    // The suggestion is the project's name plus the set ending, inside the sets folder.
    EXPECT_EQ (request.initialLocation, setsFolder().getChildFile ("Untitled set.veskrack"));
    EXPECT_EQ (request.pattern, "*.veskrack");
    EXPECT_EQ (request.flags, kSaveAsFlags);

    scripted->answer (juce::File());
    EXPECT_EQ (main->currentSetFile, juce::File());
    // A cancelled save leaves the new folder empty and the set without a current folder.
    EXPECT_EQ (setsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "cancelled: nothing written";

    // The set panel's "Save set" row goes the same way.
    main->setPanel.onSave();
    EXPECT_EQ (scripted->requests.size(), 2u);
    EXPECT_EQ (scripted->requests.back().title, "Save set as");
}

TEST_F (SetActionsTest, SaveAsAddsTheSetEndingUnlessTheNameHasItInAnyCase)
{
    struct Case
    {
        const char* answered;
        const char* written;
    };
    // The ending is matched without regard to case: "Demo.VESKRACK" is kept as it is, not given a
    // second ending.
    for (const auto& c : { Case { "Demo", "Demo.veskrack" }, Case { "Demo.VESKRACK", "Demo.VESKRACK" },
                           Case { "Live.veskrack", "Live.veskrack" } })
    {
        SCOPED_TRACE (c.answered);
        saveAs (setsFolder().getChildFile (c.answered));
        const auto written = setsFolder().getChildFile (c.written);
        EXPECT_EQ (main->currentSetFile, written);
        EXPECT_TRUE (written.getChildFile ("project.json").existsAsFile());
        EXPECT_TRUE (written.getChildFile ("plugin-states").isDirectory());
        // The set's name in project.json stays the project's own, whatever folder it is saved
        // under.
        EXPECT_EQ (readJson (pathOf (written) / "project.json")["name"], "Untitled set");
    }
    // Only the folder with the ending is written, never the bare name the chooser returned.
    EXPECT_FALSE (setsFolder().getChildFile ("Demo").exists());
}

TEST_F (SetActionsTest, SaveFallsBackToSaveAsWhenTheSetFoldersParentIsGone)
{
    // The parent folder is removed later while it is still the current set's, so the next save has
    // nowhere to go.
    const auto parent = scratchFile ("gone");
    saveAs (parent.getChildFile ("Demo"));
    const auto folder = parent.getChildFile ("Demo.veskrack");
    ASSERT_EQ (main->currentSetFile, folder);

    main->keyPressed (ctrlS);
    // One request, the Save As itself: while the folder is there, Ctrl+S writes without asking.
    EXPECT_EQ (scripted->requests.size(), 1u) << "the folder is there: saved without asking";

    ASSERT_TRUE (parent.deleteRecursively());
    main->keyPressed (ctrlS);
    ASSERT_EQ (scripted->requests.size(), 2u);
    EXPECT_EQ (scripted->requests.back().title, "Save set as");
    // The chooser starts at the lost folder, and asking does not create its parent again.
    EXPECT_EQ (scripted->requests.back().initialLocation, folder);
    EXPECT_FALSE (parent.exists());
}

TEST_F (SetActionsTest, AFailedLoadIsLoggedAndLeavesTheRackAndTheCurrentFolder)
{
    loadPlugin (0, kVoice, hosttest::testPlugin ("Test Synth.vst3"));
    model->project.name = "Kept";
    const auto current = scratchFile ("Kept.veskrack");
    main->currentSetFile = current;
    const auto id = model->project.project_id;

    // Empty text leaves a set folder without project.json; any other text is written as the file.
    const auto writeProject = [this] (const char* folder, const std::string& text)
    {
        const auto dir = home.scratch / folder;
        fs::create_directories (dir);
        if (! text.empty())
            std::ofstream (dir / "project.json") << text;
        return fileOf (dir);
    };

    struct Case
    {
        const char* what;
        juce::File folder;
        juce::String expected;
        bool wholeLine = true; // else the line's beginning: the JSON library's own text follows
    };
    const auto empty = writeProject ("Empty.veskrack", "");
    // Each case fails at a different stage: finding project.json, parsing it, checking its schema
    // version, reading a field of the wrong type.
    const std::vector<Case> cases {
        { "no project.json", empty, "Vesk Rack load failed: no project.json in " + empty.getFullPathName() },
        { "bad JSON", writeProject ("Bad.veskrack", "{\"name\": \"x\",,}"), "Vesk Rack load failed: [json.exception.parse_error.101]", false },
        { "newer schema", writeProject ("Newer.veskrack", R"({"schema_version": 2, "name": "Future"})"),
          "Vesk Rack load failed: project schema_version 2 is newer than supported (1)" },
        { "a name of the wrong type", writeProject ("Typed.veskrack", R"({"name": 5})"), "Vesk Rack load failed: [json.exception.type_error.302]", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        main->loadSet (c.folder);
        const auto lines = log.taken();
        // Exactly one log line per failed load, and nothing of the set already applied.
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        if (c.wholeLine)
            EXPECT_EQ (lines[0], c.expected);
        else
            EXPECT_TRUE (lines[0].startsWith (c.expected)) << lines[0];
        // Name, id, loaded plug-in and current folder all unchanged: the failed read never
        // replaced the set.
        EXPECT_EQ (model->project.name, "Kept");
        EXPECT_EQ (model->project.project_id, id);
        EXPECT_TRUE (model->host.hasPlugin (0, kVoice));
        EXPECT_EQ (main->currentSetFile, current);
    }

    // An empty file is what a cancelled chooser gives: nothing is read and nothing is logged.
    main->loadSet (juce::File());
    EXPECT_TRUE (log.taken().isEmpty()) << "no folder: nothing to do";
}

TEST_F (SetActionsTest, AFailedSaveIsLoggedAndKeepsTheCurrentFolder)
{
    const auto current = scratchFile ("Earlier.veskrack");
    main->currentSetFile = current;
    // A plain file where the set's parent folder must go, so creating the set's folders fails.
    ASSERT_TRUE (scratchFile ("a-file").replaceWithText ("not a folder"));

    main->saveSet (scratchFile ("a-file").getChildFile ("Demo"));

    const auto lines = log.taken();
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].startsWith ("Vesk Rack save failed: ")) << lines[0];
    // The filesystem error's own text, which names create_directories, is passed into the log
    // line.
    EXPECT_TRUE (lines[0].contains ("create_directories")) << lines[0];
    // A failed save keeps the earlier current folder, so the next Ctrl+S still targets it.
    EXPECT_EQ (main->currentSetFile, current);
}

TEST_F (SetActionsTest, ASetWhosePluginIsMissingKeepsTheSlotAndItsStateFile)
{
    // Test Fx from a copy of its bundle, which goes away between save and load.
    const auto moved = scratchFile ("moved").getChildFile ("Test Fx.vst3");
    ASSERT_TRUE (hosttest::testPlugin ("Test Fx.vst3").copyDirectoryTo (moved));
    loadPlugin (0, kVoice, hosttest::testPlugin ("Test Synth.vst3"));
    loadPlugin (1, kVoice, hosttest::testPlugin ("Test Synth.vst3"));
    loadPlugin (1, fx (0), moved);
    const auto folder = setsFolder().getChildFile ("Moved.veskrack");
    saveAs (folder);
    const auto setDir = pathOf (folder);
    // Read from the rack after the save, which gave the slot its state_ref.
    const std::string stateRef = rack().track (1).fx[0].state_ref;
    const auto stateBytes = readText (setDir / "plugin-states" / stateRef);
    ASSERT_FALSE (stateBytes.empty());

    ASSERT_TRUE (moved.deleteRecursively());
    main->newSet();
    main->loadSet (folder);

    const auto lines = log.taken();
    // One missing plug-in is logged as unresolved; its slot and state_ref survive the load.
    EXPECT_TRUE (lines.contains ("Vesk Rack: plugin UNRESOLVED for track 1 fx0 (" + moved.getFullPathName()
                                 + juce::String::fromUTF8 (") \xe2\x80\x94 slot + state_ref preserved")))
        << lines.joinIntoString ("\n");
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("load failed")) << "one missing plug-in does not fail the load";
    EXPECT_EQ (main->currentSetFile, folder);
    ASSERT_EQ (rack().track (1).fx.size(), 1u);
    const auto& slot = rack().track (1).fx[0];
    EXPECT_EQ (slot.name, "Test Fx");
    EXPECT_EQ (slot.identity.path, moved.getFullPathName().toStdString());
    EXPECT_EQ (slot.state_ref, stateRef);
    EXPECT_FALSE (model->host.hasPlugin (1, fx (0)));
    EXPECT_TRUE (model->host.hasPlugin (0, kVoice)) << "the other tracks still play";
    EXPECT_EQ (model->engine.current->routes[0].chain.size(), 1u);
    // Track 1's voice still plays; only the missing effect is left out of its chain.
    EXPECT_EQ (model->engine.current->routes[1].chain.size(), 1u) << "the voice plays without the missing effect";

    // Saving writes the unresolved slot back as it was loaded: same path, same state_ref, and its
    // state file untouched.
    main->keyPressed (ctrlS);
    const auto doc = readJson (setDir / "project.json");
    EXPECT_EQ (doc["tracks"][1]["fx"][0]["state_ref"], stateRef);
    EXPECT_EQ (doc["tracks"][1]["fx"][0]["identity"]["path"], moved.getFullPathName().toStdString());
    EXPECT_EQ (readText (setDir / "plugin-states" / stateRef), stateBytes) << "an unresolved slot's state file is left alone";
}

TEST_F (SetActionsTest, LoadingOpensTheDeviceOfTheFirstLiveInputTrackOnly)
{
    // Builds an audio-input voice naming a device by bare name, without the device type in front.
    const auto liveInput = [this] (int track, const std::string& device)
    {
        auto& voice = rack().track (track).voice.emplace();
        voice.target_type = TargetType::AudioInput;
        voice.name = "Live";
        voice.input_device = device;
        voice.input_channel_base = 0;
    };
    liveInput (1, ""); // no device named: passed over
    liveInput (3, "Fake In 3");
    liveInput (7, "Fake In 4");
    const auto folder = setsFolder().getChildFile ("Live.veskrack");
    saveAs (folder);
    main->newSet();

    useFakeSoundCard();
    // Once the fake type is current, its default output is open before any set loads.
    ASSERT_EQ (model->engine.currentOutputDeviceName(), "Fake: Fake Out");

    main->loadSet (folder);

    EXPECT_EQ (model->engine.currentInputDeviceName(), "Fake: Fake In 3") << "a bare name, as sets saved before hold it";
    ASSERT_NE (model->engine.current, nullptr);
    // Both live tracks keep channel 0, although only track 3's device was opened.
    EXPECT_EQ (model->engine.current->routes[3].inputChannel, 0);
    EXPECT_EQ (model->engine.current->routes[7].inputChannel, 0);
    EXPECT_EQ (main->currentSetFile, folder);
}

TEST_F (SetActionsTest, ASetWhoseInputIsNotHereKeepsTheOutputAndItsTrackAndSetupSaysSo)
{
    auto& voice = rack().track (2).voice.emplace();
    voice.target_type = TargetType::AudioInput;
    voice.name = "Live";
    voice.input_device = "Studio 1824"; // the interface of the computer the set was made on
    voice.input_channel_base = 0;
    const auto folder = setsFolder().getChildFile ("Elsewhere.veskrack");
    saveAs (folder);
    main->newSet();

    // The fake sound card has no "Studio 1824", so the load cannot open the set's input.
    useFakeSoundCard();
    ASSERT_EQ (model->engine.currentOutputDeviceName(), "Fake: Fake Out");
    // Empties the log so the check after loading sees only the load's lines.
    log.taken();

    main->loadSet (folder);

    EXPECT_TRUE (log.taken().contains ("Vesk Rack: audio device change failed: No such device: Studio 1824"));
    auto* device = model->engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "the output stays open";
    EXPECT_TRUE (device->isPlaying());
    EXPECT_EQ (model->engine.currentOutputDeviceName(), "Fake: Fake Out");
    // The missing input is no output problem: the output carries no warning.
    EXPECT_EQ (model->engine.outputProblem(), "");
    EXPECT_EQ (rack().track (2).voice->input_device, "Studio 1824");
    EXPECT_EQ (main->currentSetFile, folder);

    // Mode 3 is the Setup screen, which shows the input and output warnings.
    main->setMode (3);
    EXPECT_EQ (main->setup.inputWarning, "Studio 1824 isn't available");
    EXPECT_EQ (main->setup.outputWarning, "");
    EXPECT_EQ (main->setup.outputBox.getText(), "Fake: Fake Out");

    // Saved again, the set still names its own input.
    main->doSave();
    // The set keeps naming the input it was made with, not the one open on this computer.
    EXPECT_EQ (readJson (pathOf (folder) / "project.json")["tracks"][2]["voice"]["input_device"], "Studio 1824");

    // Another input chosen by hand opens; the set's own is still not here, and Setup keeps saying so.
    main->setup.inputBox.setSelectedId (main->setup.inputBox.getNumItems(), juce::sendNotificationSync);
    EXPECT_EQ (model->engine.currentInputDeviceName(), "Fake: Fake In 5");
    EXPECT_EQ (main->setup.inputWarning, "Studio 1824 isn't available");

    // A set whose input is here opens it and warns of nothing.
    rack().track (2).voice->input_device = "Fake In 3";
    main->doSave();
    main->newSet();
    main->loadSet (folder);
    EXPECT_EQ (model->engine.currentInputDeviceName(), "Fake: Fake In 3") << "a bare name, as sets saved before hold it";
    // Recomputes Setup's view so its warnings reflect the newly loaded set.
    main->refreshSetupView();
    EXPECT_EQ (main->setup.inputWarning, "");
}

TEST_F (SetActionsTest, ALoadThatFailsAfterReplacingTheSetNeverSavesOverThePreviousFolder)
{
    loadPlugin (0, kVoice, hosttest::testPlugin ("Test Synth.vst3"));
    const auto previous = setsFolder().getChildFile ("Previous.veskrack");
    saveAs (previous);
    const auto previousText = readText (pathOf (previous) / "project.json");

    rack().track (2).name = "Other";
    const auto other = setsFolder().getChildFile ("Other.veskrack");
    // Writes the second set, then points currentSetFile back at the first: if a failed load kept
    // that folder, Ctrl+S would write Other's rack into Previous.
    main->saveSet (other);
    main->currentSetFile = previous;

    // The reload inside the load fails: the loaded set has already replaced the previous one.
    FailingLogger failing ("Vesk Rack: multi-track graph rebuilt");
    juce::Logger::setCurrentLogger (&failing);
    main->loadSet (other);
    // The fixture's logger goes back before any assertion, so the lines of later steps reach log.
    juce::Logger::setCurrentLogger (&log);
    ASSERT_TRUE (failing.fired);
    EXPECT_TRUE (failing.lines.contains ("Vesk Rack load failed: injected failure")) << failing.lines.joinIntoString ("\n");
    EXPECT_EQ (rack().track (2).name, "Other");
    // The folder is cleared, not kept, since the rack in memory no longer matches any saved
    // folder.
    EXPECT_EQ (main->currentSetFile, juce::File());

    const auto requestsBefore = scripted->requests.size();
    main->keyPressed (ctrlS);
    ASSERT_EQ (scripted->requests.size(), requestsBefore + 1);
    EXPECT_EQ (scripted->requests.back().title, "Save set as");
    EXPECT_EQ (readText (pathOf (previous) / "project.json"), previousText) << "the previous set is untouched";
}

TEST_F (SetActionsTest, SaveAsAsksAgainBeforeReplacingASetWhoseEndingItAdded)
{
    rack().track (0).name = "Old";
    const auto existing = setsFolder().getChildFile ("Demo.veskrack");
    saveAs (existing);
    const auto oldText = readText (pathOf (existing) / "project.json");
    rack().track (0).name = "New";

    // The dialog saw "Demo", which does not exist; "Demo.veskrack" does.
    saveAs (setsFolder().getChildFile ("Demo"));
    // Three requests: the first Save As, the second, and the one reopened here.
    ASSERT_EQ (scripted->requests.size(), 3u);
    EXPECT_EQ (scripted->requests.back().title, "Save set as");
    EXPECT_EQ (scripted->requests.back().initialLocation, existing);
    EXPECT_EQ (scripted->requests.back().flags, kSaveAsFlags);
    EXPECT_EQ (readText (pathOf (existing) / "project.json"), oldText);

    // Chosen again under its full name (the dialog asked before replacing it): saved.
    scripted->answer (existing);
    EXPECT_EQ (readJson (pathOf (existing) / "project.json")["tracks"][0]["name"], "New");
    EXPECT_EQ (main->currentSetFile, existing);
}

TEST_F (SetActionsTest, AKnobTurnedJustBeforeSavingIsInTheEffectsSavedState)
{
    auto* device = model->engine.deviceManager.getCurrentAudioDevice();
    // With no running device no audio callback processes the effect between the knob turn and the
    // save, so the value can reach the saved state only through the save itself.
    ASSERT_TRUE (device == nullptr || ! device->isPlaying()) << "this test needs no running device";

    loadPlugin (0, kVoice, hosttest::testPlugin ("Test Synth.vst3"));
    loadPlugin (0, fx (0), hosttest::testPlugin ("Test Fx.vst3"));
    model->engine.rebuildGraph (model->host, rack());
    const auto folder = setsFolder().getChildFile ("Knob.veskrack");
    saveAs (folder);

    // Test Fx saves what its last process call saw, as a plug-in with a separate processor does.
    main->perform.onFxParameter ("p0", 0.25f);
    main->keyPressed (ctrlS);

    // A separate host restores the saved file alone, so the check cannot see values still held by
    // the live instance.
    JucePluginHost fresh;
    ASSERT_TRUE (hosttest::loadInto (fresh, 0, fx (0), hosttest::testPlugin ("Test Fx.vst3")));
    ASSERT_TRUE (fresh.restoreState (0, fx (0), folder.getChildFile ("plugin-states").getChildFile (rack().track (0).fx[0].state_ref)));
    EXPECT_FLOAT_EQ (fresh.currentValues (0, fx (0)).at ("p0"), 0.25f);
}
TEST_F (SetActionsTest, ASaveOnAFullDiskFailsAndLeavesTheSetAsItWas)
{
    hosttest::FillableDisk disk (home.scratch / "disk");
    loadThreePlugins();
    const auto folder = fileOf (disk.folder / "Full.veskrack");
    saveAs (folder);
    ASSERT_EQ (main->currentSetFile, folder);
    const auto saved = filesUnder (pathOf (folder));
    // project.json and one state file per plug-in; no folder is counted.
    ASSERT_EQ (saved.size(), 4u) << "project.json and three states";

    main->perform.onVoiceParameter ("p3", 0.75f);
    rack().track (0).name = "Changed";
    log.taken();
    // Filled just for Ctrl+S and released at once, so the rest of the test has room again.
    disk.fill();
    main->keyPressed (ctrlS);
    disk.release();

    const auto lines = log.taken();
    // The log names the voice as track 0, and the on-screen text below calls the same track 1.
    EXPECT_TRUE (lines.contains ("Vesk Rack: failed to write plugin state for track 0 voice")) << lines.joinIntoString ("\n");
    // The last line is the save's failure, logged after the failed state write.
    const auto failure = lines[lines.size() - 1];
    EXPECT_TRUE (failure.startsWith ("Vesk Rack save failed: the state of Test Synth on track 1 could not be written: Could not write "))
        << failure;
    EXPECT_EQ (filesUnder (pathOf (folder)), saved) << "every state and project.json as they were, no temporary file";
    EXPECT_EQ (main->currentSetFile, folder);

    // With room again, Ctrl+S saves the change.
    main->keyPressed (ctrlS);
    EXPECT_EQ (readJson (pathOf (folder) / "project.json")["tracks"][0]["name"], "Changed");
}

TEST_F (SetActionsTest, SaveAsCarriesTheStateOfAPluginMissingHere)
{
    // Test Fx installed in the user's VST3 folder, which goes away between save and load.
    const auto moved = fileOf (home.home / ".vst3" / "Test Fx.vst3");
    ASSERT_TRUE (hosttest::testPlugin ("Test Fx.vst3").copyDirectoryTo (moved));
    loadPlugin (0, kVoice, hosttest::testPlugin ("Test Synth.vst3"));
    loadPlugin (0, fx (0), moved);
    rack().track (0).selected_slot = fx (0);
    main->perform.onFxParameter ("p0", 0.25f);
    const auto folder = setsFolder().getChildFile ("Home.veskrack");
    saveAs (folder);
    const std::string stateRef = rack().track (0).fx[0].state_ref;
    const auto stateBytes = readText (pathOf (folder) / "plugin-states" / stateRef);

    ASSERT_TRUE (moved.deleteRecursively());
    main->newSet();
    main->loadSet (folder);
    // The effect is unresolved, but its slot and state_ref came back from project.json.
    ASSERT_FALSE (model->host.hasPlugin (0, fx (0)));

    const auto copy = setsFolder().getChildFile ("Copy.veskrack");
    // Saving as a new folder must copy the unresolved slot's state file with the same name and
    // bytes, since no instance exists to write it from.
    saveAs (copy);
    ASSERT_EQ (main->currentSetFile, copy);
    EXPECT_EQ (readJson (pathOf (copy) / "project.json")["tracks"][0]["fx"][0]["state_ref"], stateRef);
    EXPECT_EQ (readText (pathOf (copy) / "plugin-states" / stateRef), stateBytes);

    // On a computer that has the plug-in, the copy plays the sound the user made.
    ASSERT_TRUE (hosttest::testPlugin ("Test Fx.vst3").copyDirectoryTo (moved));
    main->newSet();
    main->loadSet (copy);
    ASSERT_TRUE (model->host.hasPlugin (0, fx (0)));
    EXPECT_FLOAT_EQ (rack().track (0).fx[0].parameters.at ("p0"), 0.25f);
}

TEST_F (SetActionsTest, LocatingAMissingPluginBringsBackItsSavedSoundOnEveryRoad)
{
    const auto synth = hosttest::testPlugin ("Test Synth.vst3");
    struct Case
    {
        const char* what;
        std::function<void()> locate;
    };
    // Three ways to locate: an Alt-tap on a card without a file and Ctrl+P both ask for a file; a
    // tap on a card that knows its file loads it through a posted message.
    const std::vector<Case> cases {
        { "Alt+tap on its card", [&]
          {
              main->plugins.onPluginCardClicked (synthCard ({}), juce::ModifierKeys (juce::ModifierKeys::altModifier));
              scripted->answer (synth);
          } },
        { "Ctrl+P", [&]
          {
              main->keyPressed (ctrlP);
              scripted->answer (synth);
          } },
        { "a tap on a card that knows the file", [&]
          {
              main->plugins.onPluginCardClicked (synthCard (synth), {});
              // The tap's load is posted, so it runs only once the posted messages are delivered.
              ASSERT_TRUE (deliverPostedMessages());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case loads a set of its own, named after the case.
        const auto folder = loadSetWithMissingSynth (c.what);
        const auto stateRef = rack().track (0).voice->state_ref;
        c.locate();

        ASSERT_TRUE (model->host.hasPlugin (0, kVoice));
        // 0.75 can come only from the saved state file, applied to the located plug-in.
        EXPECT_FLOAT_EQ ((float) synthP3(), 0.75f);
        EXPECT_FLOAT_EQ (rack().track (0).voice->parameters.at ("p3"), 0.75f);
        EXPECT_EQ (rack().track (0).voice->state_ref, stateRef);
        // The slot now points at the located bundle, so later loads find it without asking.
        EXPECT_EQ (rack().track (0).voice->identity.path, synth.getFullPathName().toStdString());

        // Saved and loaded again, the sound is still there, now from where the plug-in lives.
        main->keyPressed (ctrlS);
        main->newSet();
        main->loadSet (folder);
        ASSERT_TRUE (model->host.hasPlugin (0, kVoice));
        EXPECT_FLOAT_EQ ((float) synthP3(), 0.75f);
        EXPECT_EQ (rack().track (0).voice->state_ref, stateRef);
    }
}

TEST_F (SetActionsTest, ALocatedPluginTakesTheSavedSoundOnlyWhenItIsTheOneTheSlotNames)
{
    struct Case
    {
        const char* what;
        const char* recordName;  // the slot's name as the set has it; null: as saved
        const char* recordPath;  // the slot's plug-in file as the set has it; null: as saved
        const char* located;     // the bundle the user picks
        bool same;
    };
    // Going by the cases: a match on the bundle's file name, also from a Windows path, or on the
    // slot's name alone keeps the saved sound; only when both differ, or another plug-in is
    // picked, does the plug-in start afresh.
    const std::vector<Case> cases {
        { "the same bundle under a name of an older version", "Test Synth 0.9", nullptr, "Test Synth.vst3", true },
        { "the same bundle, from a set written on Windows", "Synth", "C:\\Program Files\\Common Files\\VST3\\Test Synth.vst3",
          "Test Synth.vst3", true },
        { "the same plug-in name in another bundle", nullptr, "/elsewhere/Synth Pack.vst3", "Test Synth.vst3", true },
        { "another plug-in", nullptr, nullptr, "Test Fx.vst3", false },
        { "a bundle of another name with another plug-in name", "Old Synth", "/elsewhere/Old Synth.vst3", "Test Synth.vst3", false },
    };

    // Numbers the sets so each case saves into its own folder.
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = loadSetWithMissingSynth ("Case " + std::to_string (++n));
        // The record is edited in memory after loading and before locating, as if the set had been
        // written that way.
        auto& record = *rack().track (0).voice;
        if (c.recordName != nullptr)
            record.name = c.recordName;
        if (c.recordPath != nullptr)
            record.identity.path = c.recordPath;
        const auto oldRef = record.state_ref;
        const auto oldFile = pathOf (folder) / "plugin-states" / oldRef;
        const auto oldBytes = readText (oldFile);

        main->keyPressed (ctrlP);
        scripted->answer (hosttest::testPlugin (c.located));
        ASSERT_TRUE (model->host.hasPlugin (0, kVoice));
        const auto newRef = rack().track (0).voice->state_ref;
        // The same plug-in keeps the saved state_ref, and 0.75 shows its state was applied.
        if (c.same)
        {
            EXPECT_EQ (newRef, oldRef);
            EXPECT_FLOAT_EQ ((float) synthP3(), 0.75f);
            continue;
        }

        // It starts from its defaults under a name of its own; the saved sound stays on disk.
        EXPECT_TRUE (isStateFileName (newRef, "voice-")) << newRef;
        EXPECT_NE (newRef, oldRef);
        main->keyPressed (ctrlS);
        // The save writes the new state file and leaves the old one's bytes as they were.
        EXPECT_EQ (readText (oldFile), oldBytes);
        EXPECT_TRUE (fs::is_regular_file (pathOf (folder) / "plugin-states" / newRef));
        EXPECT_EQ (readJson (pathOf (folder) / "project.json")["tracks"][0]["voice"]["state_ref"], newRef);
    }
}

TEST_F (SetActionsTest, AStateThatCannotBeAppliedOnLoadIsKeptThroughTheNextSave)
{
    loadPlugin (0, kVoice, hosttest::testPlugin ("Test Synth.vst3"));
    const auto folder = setsFolder().getChildFile ("Cut.veskrack");
    saveAs (folder);
    const auto oldRef = rack().track (0).voice->state_ref;
    const auto oldFile = pathOf (folder) / "plugin-states" / oldRef;
    const auto whole = readText (oldFile);
    // Keeps only the first half of the state file, so the load reads it but the plug-in cannot
    // apply it.
    std::ofstream (oldFile, std::ios::binary | std::ios::trunc) << whole.substr (0, whole.size() / 2);
    const auto cut = readText (oldFile);

    main->newSet();
    log.taken();
    main->loadSet (folder);

    EXPECT_TRUE (log.taken().contains ("Vesk Rack: plugin state could not be applied for track 0 voice (" + fileOf (oldFile).getFullPathName()
                                       + juce::String::fromUTF8 (") \xe2\x80\x94 file kept, next save writes a new state_ref")));
    ASSERT_TRUE (model->host.hasPlugin (0, kVoice)) << "the plug-in plays, from its defaults";
    const auto newRef = rack().track (0).voice->state_ref;
    // The load gives the slot a new state_ref, so the next save cannot write over the damaged
    // file.
    EXPECT_NE (newRef, oldRef);

    main->keyPressed (ctrlS);
    EXPECT_EQ (readText (oldFile), cut) << "the old file, whatever it holds, is not written over";
    EXPECT_EQ (readJson (pathOf (folder) / "project.json")["tracks"][0]["voice"]["state_ref"], newRef);
    EXPECT_TRUE (fs::is_regular_file (pathOf (folder) / "plugin-states" / newRef));
}

TEST_F (SetActionsTest, AFailedSaveOrLoadSaysWhyOnScreenUntilTheNextSetAction)
{
    const auto readOnly = scratchFile ("read-only");
    ASSERT_TRUE (readOnly.createDirectory());
    // A folder the user cannot write into, for the first save case.
    readOnly.setReadOnly (true);
    ASSERT_TRUE (scratchFile ("a-file").replaceWithText ("not a folder"));
    const auto noProject = scratchFile ("Empty.veskrack");
    ASSERT_TRUE (noProject.createDirectory());
    const auto badJson = scratchFile ("Bad.veskrack");
    ASSERT_TRUE (badJson.getChildFile ("project.json").create());
    ASSERT_TRUE (badJson.getChildFile ("project.json").replaceWithText ("{\"name\": \"x\",,}"));

    struct Case
    {
        const char* what;
        std::function<void()> action;
        juce::String shown;
        bool wholeText = true; // else its beginning: the JSON library's own words follow
        const char* logged;
    };
    const std::vector<Case> cases {
        { "a save into a read-only folder", [&] { main->saveSet (readOnly.getChildFile ("Demo")); },
          "Couldn't save the set: Permission denied: " + readOnly.getFullPathName() + "/Demo.veskrack/plugin-states", true,
          "Vesk Rack save failed: " },
        { "a save onto a full disk", [&]
          {
              hosttest::FillableDisk disk (home.scratch / "disk");
              disk.fill();
              main->saveSet (fileOf (disk.folder / "Full"));
          },
          "Couldn't save the set: cannot write project.json in " + fileOf (home.scratch / "disk" / "Full.veskrack").getFullPathName(), true,
          "Vesk Rack save failed: " },
        { "a save below a file", [&] { main->saveSet (scratchFile ("a-file").getChildFile ("Demo")); },
          "Couldn't save the set: Not a directory: " + scratchFile ("a-file").getFullPathName() + "/Demo.veskrack/plugin-states", true,
          "Vesk Rack save failed: " },
        { "a load of a set without project.json", [&] { main->loadSet (noProject); },
          "Couldn't load the set: no project.json in " + noProject.getFullPathName(), true, "Vesk Rack load failed: " },
        { "a load of a broken project.json", [&] { main->loadSet (badJson); },
          "Couldn't load the set: [json.exception.parse_error.101] parse error", false, "Vesk Rack load failed: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (juce::String (c.what).contains ("read-only") && ::geteuid() == 0)
            continue; // root writes into read-only folders; the full disk stands in for it

        // Wherever the user is when it fails, here the Setup screen, the set panel comes up with it.
        main->setMode (3);
        c.action();

        const auto& shown = main->setPanel.notice;
        // Parse errors carry the JSON library's own words after the fixed beginning, so that case
        // compares only the start.
        EXPECT_TRUE (c.wholeText ? shown == c.shown : shown.startsWith (c.shown)) << shown;
        EXPECT_EQ (main->perform.statusBar.notice, shown) << "the perform screen's status strip says it too";
        EXPECT_TRUE (main->setPanel.isVisible());
        EXPECT_EQ (main->mode, 3);
        const auto lines = log.taken();
        // Each failure logs exactly one line besides what it shows.
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].startsWith (c.logged)) << lines[0];

        // It stays through other actions and closing the panel, until the next set action.
        main->setPanel.onClose();
        main->setMode (0);
        main->showSetPanel();
        EXPECT_EQ (main->setPanel.notice, shown);
        EXPECT_EQ (main->perform.statusBar.notice, shown);
        // Hidden again so the next case shows that its own failure brings the panel up.
        main->setPanel.setVisible (false);
    }

    // The next good save clears the notice on both screens and leaves the panel hidden.
    main->saveSet (setsFolder().getChildFile ("Good"));
    EXPECT_EQ (main->setPanel.notice, "");
    EXPECT_EQ (main->perform.statusBar.notice, "");
    EXPECT_FALSE (main->setPanel.isVisible()) << "a good save brings up nothing";

    main->loadSet (noProject);
    ASSERT_TRUE (main->setPanel.notice.isNotEmpty());
    main->loadSet (juce::File());
    EXPECT_TRUE (main->setPanel.notice.isNotEmpty()) << "a cancelled chooser is no set action";
    // A new set is a set action too, and clears the notice.
    main->newSet();
    EXPECT_EQ (main->setPanel.notice, "");
    EXPECT_EQ (main->perform.statusBar.notice, "");
    readOnly.setReadOnly (false);
}

TEST_F (SetActionsTest, AFailedFirstSaveLeavesCtrlSAskingWhereToSave)
{
    ASSERT_TRUE (scratchFile ("a-file").replaceWithText ("not a folder"));

    main->keyPressed (ctrlS);
    ASSERT_EQ (scripted->requests.size(), 1u);
    scripted->answer (scratchFile ("a-file").getChildFile ("Demo"));
    EXPECT_TRUE (main->setPanel.notice.startsWith ("Couldn't save the set: ")) << main->setPanel.notice;
    // The failed first save sets no folder, so the next Ctrl+S asks again instead of writing into
    // the broken path.
    EXPECT_EQ (main->currentSetFile, juce::File());

    main->keyPressed (ctrlS);
    ASSERT_EQ (scripted->requests.size(), 2u);
    EXPECT_EQ (scripted->requests.back().title, "Save set as");
    scripted->answer (setsFolder().getChildFile ("Demo"));
    EXPECT_EQ (main->currentSetFile, setsFolder().getChildFile ("Demo.veskrack"));
    // The later successful save clears the earlier failure's notice.
    EXPECT_EQ (main->setPanel.notice, "");
}

TEST_F (SetActionsTest, ASetsPluginsLoadFromTheScannedFoldersOrFromWhereTheUserChoseThem)
{
    const auto synth = hosttest::testPlugin ("Test Synth.vst3");
    loadPlugin (0, kVoice, synth);
    const auto folder = setsFolder().getChildFile ("Scanned.veskrack");
    saveAs (folder);
    const auto saved = *rack().track (0).voice;

    // The tests' VESK_REFRESH_VST3_PATH names the test plug-ins' folder, as a user names theirs.
    main->newSet();
    main->loadSet (folder);
    EXPECT_TRUE (model->host.hasPlugin (0, kVoice));

    // The same set where the refresh scans other folders: the plug-in is not loaded, its slot kept.
    const ScopedEnvironment elsewhere ("VESK_REFRESH_VST3_PATH", (home.scratch / "other-plugins").string());
    main->newSet();
    log.taken();
    main->loadSet (folder);
    EXPECT_FALSE (model->host.hasPlugin (0, kVoice));
    EXPECT_TRUE (log.taken().contains ("Vesk Rack: plugin UNRESOLVED for track 0 voice (" + synth.getFullPathName()
                                       + juce::String::fromUTF8 (") \xe2\x80\x94 not loaded: outside the VST3 folders, the plug-in registry "
                                                                 "and the plug-ins located by hand; slot + state_ref preserved")));
    EXPECT_EQ (rack().track (0).voice->identity.path, saved.identity.path);
    EXPECT_EQ (rack().track (0).voice->state_ref, saved.state_ref);
    EXPECT_EQ (main->currentSetFile, folder);

    // Ctrl+P is a choice by hand: the file loads and is remembered...
    EXPECT_TRUE (main->keyPressed (ctrlP));
    scripted->answer (synth);
    EXPECT_TRUE (model->host.hasPlugin (0, kVoice));
    // The located bundle is remembered under its file path with a "file:" key.
    EXPECT_EQ (main->pluginPaths.lookup ("file:" + synth.getFullPathName().toStdString()), synth);

    // ...so the set loads it from then on, also after a restart.
    main = nullptr;
    SetUp();
    main->loadSet (folder);
    EXPECT_TRUE (model->host.hasPlugin (0, kVoice));
}
} // namespace
