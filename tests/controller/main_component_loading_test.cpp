// Loading plug-ins and presets through the main component, the way the browsers and the keys drive
// it: the real host with the test plug-ins and the broken bundle, a scratch home folder, and a
// chooser that the test answers in place of the dialog.
#include "library/AssetKey.h"
#include "tests/controller/ControllerFixture.h"
#include "tests/controller/MessageLoop.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace controllertest;
using hosttest::testPlugin;
using vesk::core::Slot;
using vesk::core::SlotKind;
using vesk::core::SlotRef;
using vesk::core::TargetType;

// The voice is addressed with index 0; fx(n) addresses the n-th effect counted from zero, so fx(0)
// is the first effect.
const SlotRef voice { SlotKind::Voice, 0 };
SlotRef fx (int index) { return { SlotKind::Fx, index }; }

const juce::ModifierKeys alt (juce::ModifierKeys::altModifier);
const juce::File synthBundle = testPlugin ("Test Synth.vst3");
const juce::File fxBundle = testPlugin ("Test Fx.vst3");
// Broken.vst3 is the bundle the host fails to load; the tests use it for every failure path.
const juce::File brokenBundle = testPlugin ("Broken.vst3");

// Builds strings from UTF-8 bytes, so the byte escapes in the expected texts below compare equal
// to what the component shows.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
std::string pathOf (const juce::File& file) { return file.getFullPathName().toStdString(); }

/** Answers the choosers itself: keeps what each was asked and the answer it waits for. */
class AnsweringMainComponent : public MainComponent
{
public:
    using MainComponent::MainComponent;

    // One entry per chooser call, holding exactly the arguments it was opened with.
    struct Request
    {
        juce::String title;
        juce::File initialLocation;
        juce::String pattern;
        int flags = 0;
    };

    void openChooser (const juce::String& title, const juce::File& initialLocation, const juce::String& pattern,
                      int chooserFlags, std::function<void (const juce::File&)> onResult) override
    {
        // Each call is noted in `requests`, and its callback replaces any earlier one, so only the
        // latest chooser can be answered.
        requests.push_back ({ title, initialLocation, pattern, chooserFlags });
        pending = std::move (onResult);
    }

    /** What the user picks in the open chooser; an empty file is a cancel. */
    void answer (const juce::File& file)
    {
        ASSERT_TRUE (pending) << "no chooser is open";
        // std::exchange empties `pending` before the callback runs, so a callback that opens
        // another chooser leaves that new one waiting; an empty File passes through unchanged as
        // the cancel.
        std::exchange (pending, {}) (file);
    }

    std::vector<Request> requests;
    std::function<void (const juce::File&)> pending;
};

vesk::library::PluginCard pluginCard (const std::string& product, const std::string& type, const juce::File& bundle)
{
    vesk::library::PluginCard card;
    card.vendor = "Vesk Test";
    card.product = product;
    card.type = type;
    // A default File gives an empty path, which is how a card with no known file is written.
    card.path = bundle == juce::File() ? std::string() : pathOf (bundle);
    return card;
}

class LoadingTest : public ControllerTest
{
protected:
    // Points into the component that `main` owns; it is reset together with `main` by
    // startAnswering.
    AnsweringMainComponent* answering = nullptr;

    void SetUp() override { startAnswering(); }

    // Keeps an existing model, so a test can drop `main`, change files in the scratch home and
    // build a fresh component over the same rack and host.
    void startAnswering()
    {
        if (model == nullptr)
            model = std::make_unique<AppModel>();
        auto component = std::make_unique<AnsweringMainComponent> (*model);
        answering = component.get();
        main = std::move (component);
        main->setMode (1); // a browser is open when a card is tapped
        // Empties the log, so each test sees only the lines written after setup.
        log.taken();
    }

    vesk::core::Track& track (int t = 0) { return rack().track (t); }
    juce::String pluginStatus() const { return main->plugins.statusLabel.getText(); }
    juce::String presetStatus() const { return main->presets.statusLabel.getText(); }
    // The tests write and read the path registry through this file; one test asserts that it lies
    // inside the scratch home.
    static juce::File registryFile() { return PluginPathRegistry::registryFile(); }

    void tapPlugin (const vesk::library::PluginCard& card, juce::ModifierKeys modifiers = {})
    {
        // Calls the browser's card handler directly, as a tap would; pass `alt` to ask for the
        // locate chooser.
        main->plugins.onPluginCardClicked (card, modifiers);
    }

    /** What the audio thread plays first on the track, null when nothing. */
    juce::AudioPluginInstance* playedFirst (int t)
    {
        // `engine.current` is the graph in use; it is null before any rebuild.
        const auto& graph = model->engine.current;
        // A missing graph and an empty chain both give null, so a test can compare the result with
        // the instance it expects.
        if (graph == nullptr || graph->routes[(size_t) t].chain.empty())
            return nullptr;
        return graph->routes[(size_t) t].chain.front().get();
    }
};

// The tap updates the selection, page and status at once but only posts the load; the host gets
// the plug-in, and the screen returns to mode 0, only when posted messages are delivered.
TEST_F (LoadingTest, AnInstrumentCardSelectsTheVoiceSaysLoadingAndLoadsOnTheNextTurn)
{
    rack().selected_track = 2;
    Slot old;
    old.name = "Old Synth";
    // These fields show which parts survive a new plug-in: the state, template and input fields
    // are kept, while the parameters are replaced and the preset name is cleared.
    old.state_ref = "voice-0123456789abcdef0123456789abcdef.vststate";
    old.template_ref = "tpl-1";
    old.preset_name = "Old Preset";
    old.parameters = { { "user", 0.9f } };
    old.input_device = "Card";
    old.input_channel_base = 2;
    track (2).voice = old;
    // An effect is selected and page 1 is shown, so the assertions prove that the tap moves the
    // track to the voice and to page 0.
    track (2).fx.push_back (Slot { SlotKind::Fx, "Delay" });
    track (2).selected_slot = fx (0);
    track (2).selected_page = 1;

    tapPlugin (pluginCard ("Test Synth", "instrument", synthBundle));

    EXPECT_EQ (track (2).selected_slot, voice);
    EXPECT_EQ (track (2).selected_page, 0);
    EXPECT_EQ (pluginStatus(), utf8 ("Loading Test Synth\xe2\x80\xa6"));
    EXPECT_FALSE (model->host.hasPlugin (2, voice)) << "the load waits for the next message-loop turn";
    EXPECT_EQ (main->mode, 1);

    ASSERT_TRUE (deliverPostedMessages());
    ASSERT_TRUE (model->host.hasPlugin (2, voice));
    EXPECT_EQ (main->mode, 0);
    EXPECT_TRUE (log.contains ("Vesk Rack: multi-track graph rebuilt"));
    // After the rebuild logged above, the audio graph plays the new instance first on track 2.
    EXPECT_EQ (playedFirst (2), model->host.instanceFor (2, voice).get());

    const auto& record = *track (2).voice;
    EXPECT_EQ (record.kind, SlotKind::Voice);
    EXPECT_EQ (record.name, "Test Synth");
    EXPECT_EQ (record.target_type, TargetType::VstInstrument);
    EXPECT_EQ (record.identity.format, "vst3");
    EXPECT_EQ (record.identity.path, pathOf (synthBundle));
    // Test Synth has ten parameters, 0.1 apart; the host describes the first eight.
    ASSERT_EQ (record.parameters.size(), 8u);
    // The old record's "user" parameter does not survive; only the host's description of the new
    // plug-in is kept.
    EXPECT_FALSE (record.parameters.count ("user"));
    EXPECT_FLOAT_EQ (record.parameters.at ("p3"), 0.3f);
    EXPECT_EQ (record.state_ref, old.state_ref);
    EXPECT_EQ (record.template_ref, "tpl-1");
    EXPECT_EQ (record.preset_name, "");
    EXPECT_EQ (record.input_device, "Card");
    EXPECT_EQ (record.input_channel_base, 2);
}

TEST_F (LoadingTest, AnEffectCardAppendsAnEffectWhileTheVoiceIsSelectedAndReplacesTheSelectedOne)
{
    const auto card = pluginCard ("Test Fx", "fx", fxBundle);
    tapPlugin (card);

    ASSERT_EQ (track().fx.size(), 1u);
    EXPECT_EQ (track().selected_slot, fx (0));
    // The slot is appended at the tap under the placeholder name "FX"; the posted load renames it
    // after the plug-in.
    EXPECT_EQ (track().fx[0].name, "FX") << "the new slot shows before its plug-in is there";
    EXPECT_EQ (track().fx[0].target_type, TargetType::VstFx);
    ASSERT_TRUE (deliverPostedMessages());

    ASSERT_TRUE (model->host.hasPlugin (0, fx (0)));
    EXPECT_EQ (track().fx[0].kind, SlotKind::Fx);
    EXPECT_EQ (track().fx[0].name, "Test Fx");
    EXPECT_EQ (track().fx[0].state_ref, "");
    EXPECT_EQ (track().fx[0].input_channel_base, -1);
    EXPECT_EQ (main->mode, 0);

    // With that effect selected, the next effect card replaces its plug-in and keeps its bypass.
    track().fx[0].bypassed = true;
    // Kept only to compare identities after the second load, never dereferenced.
    const auto* first = model->host.instanceFor (0, fx (0)).get();
    // The first load returned the screen to mode 0, so the browser is opened again before the next
    // tap.
    main->setMode (1);
    tapPlugin (card);
    ASSERT_TRUE (deliverPostedMessages());

    ASSERT_EQ (track().fx.size(), 1u);
    EXPECT_EQ (track().selected_slot, fx (0));
    EXPECT_TRUE (track().fx[0].bypassed);
    // A new instance sits in the same slot, while the record kept its bypass flag.
    EXPECT_NE (model->host.instanceFor (0, fx (0)).get(), first);
}

TEST_F (LoadingTest, ACardThatFailsToLoadSaysSoInTheBrowserAndTheLogAndChangesNoRecord)
{
    Slot old;
    old.name = "Kept";
    track().voice = old;

    // The failure shows only after the posted step: the status and log report it, the record keeps
    // its name, and the screen stays on the browser (mode 1).
    tapPlugin (pluginCard ("Broken", "instrument", brokenBundle));
    ASSERT_TRUE (deliverPostedMessages());

    EXPECT_EQ (pluginStatus(), "Couldn't load Broken.");
    EXPECT_TRUE (log.contains ("Vesk Rack: VST3 load failed for " + brokenBundle.getFullPathName()));
    EXPECT_EQ (track().voice->name, "Kept");
    EXPECT_FALSE (model->host.hasPlugin (0, voice));
    EXPECT_EQ (main->mode, 1);

    // An effect card that fails leaves the slot it appended, empty.
    tapPlugin (pluginCard ("Broken", "fx", brokenBundle));
    ASSERT_TRUE (deliverPostedMessages());
    ASSERT_EQ (track().fx.size(), 1u);
    // The appended slot stays with its placeholder name, since no plug-in ever replaced it.
    EXPECT_EQ (track().fx[0].name, "FX");
}

TEST_F (LoadingTest, ACardWithoutAKnownFileAsksForARefreshOrALocate)
{
    struct Case
    {
        const char* what;
        juce::File path;
    };
    const std::vector<Case> cases {
        { "no path", {} },
        { "a path that is gone", fileOf (home.scratch / "gone" / "Test Fx.vst3") },
    };
    for (const auto& c : cases)
    {
        // Without a usable file the tap appends no slot and opens no chooser; it only sets the
        // status.
        tapPlugin (pluginCard ("Test Fx", "fx", c.path));
        EXPECT_EQ (pluginStatus(), utf8 ("Test Fx isn't available yet. Refresh Library, or hold \xe2\x8c\xa5 while tapping to locate it."))
            << c.what;
        EXPECT_TRUE (track().fx.empty()) << c.what;
        EXPECT_TRUE (answering->requests.empty()) << c.what;
        // Delivering the posted messages shows that no load was posted either.
        ASSERT_TRUE (deliverPostedMessages());
        EXPECT_FALSE (model->host.hasPlugin (0, fx (0))) << c.what;
    }
}

TEST_F (LoadingTest, ARememberedPathStandsInForACardWithoutOneWhileItExists)
{
    // The component is dropped before the registry is written and rebuilt by startAnswering on the
    // same model once the file exists.
    main = nullptr;
    // Guards that writing the registry touches only the scratch home.
    ASSERT_TRUE (registryFile().isAChildOf (fileOf (home.home))) << "the registry lives in the scratch home";
    registryFile().getParentDirectory().createDirectory();
    // Two entries: the Test Synth slug points at the real bundle, and the Test Fx slug points at a
    // path that does not exist.
    registryFile().replaceWithText (R"({ "version": 1, "entries": [ { "slug": "vesk-test__test-synth", "path": ")" + pathOf (synthBundle)
                 + R"(" }, { "slug": "vesk-test__test-fx", "path": "/gone/Test Fx.vst3" } ] })");
    startAnswering();

    // The card has no path, so the remembered entry supplies the file that loads.
    tapPlugin (pluginCard ("Test Synth", "instrument", {}));
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_TRUE (model->host.hasPlugin (0, voice));
    EXPECT_EQ (track().voice->identity.path, pathOf (synthBundle));

    main->setMode (1);
    tapPlugin (pluginCard ("Test Fx", "fx", {}));
    // The status is set at the tap itself, so no delivery is needed: a remembered path that is
    // gone counts as unknown.
    EXPECT_TRUE (pluginStatus().contains ("isn't available yet")) << "a remembered path that is gone";
}

TEST_F (LoadingTest, AltOpensTheLocateChooserEvenForACardWithAPathAndRemembersTheAnswer)
{
    // With alt the chooser opens even though the card names a bundle, and nothing is loaded or
    // selected yet.
    tapPlugin (pluginCard ("Test Synth", "instrument", synthBundle), alt);

    ASSERT_EQ (answering->requests.size(), 1u);
    const auto& request = answering->requests[0];
    EXPECT_EQ (request.title, "Locate plugin for Vesk Test Test Synth");
    EXPECT_EQ (request.pattern, "*.vst3");
    EXPECT_EQ (request.initialLocation, MainComponent::defaultPluginFolder());
    using Browser = juce::FileBrowserComponent;
    // Directories can be chosen as well as files, since a .vst3 bundle can be a folder.
    EXPECT_EQ (request.flags, Browser::openMode | Browser::canSelectFiles | Browser::canSelectDirectories)
        << "a bundle folder can be chosen";
    EXPECT_EQ (pluginStatus(), "") << "no loading text";
    EXPECT_FALSE (track().voice.has_value());

    // The answer is loaded at once, without a posted step.
    answering->answer (synthBundle);
    // No deliverPostedMessages comes before this check: the answer loads synchronously.
    EXPECT_TRUE (model->host.hasPlugin (0, voice));
    EXPECT_EQ (main->mode, 0);
    // The located file is written to the registry under the card's slug, in the exact entry text
    // checked next.
    const auto registry = registryFile().loadFileAsString();
    EXPECT_TRUE (registry.contains ("{ \"slug\": \"vesk-test__test-synth\", \"path\": \"" + synthBundle.getFullPathName() + "\" }"))
        << registry;

    // A later card of the same plug-in without a path finds the located file.
    main->setMode (1);
    // Emptying the host means the next check can only pass through a fresh load from the
    // remembered path.
    model->host.unloadAll();
    tapPlugin (pluginCard ("Test Synth", "instrument", {}));
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_TRUE (model->host.hasPlugin (0, voice));
}

TEST_F (LoadingTest, TheLocateChooserPicksItsTargetWhenAnsweredAndACancelChangesNothing)
{
    tapPlugin (pluginCard ("Test Fx", "fx", {}), alt);
    // An empty answer is a cancel: no slot is appended, the registry file is never created, and
    // the browser stays open.
    answering->answer ({});
    EXPECT_TRUE (track().fx.empty());
    EXPECT_FALSE (registryFile().exists());
    EXPECT_EQ (main->mode, 1);

    tapPlugin (pluginCard ("Test Fx", "fx", {}), alt);
    rack().selected_track = 4; // the user moved on while the chooser was open
    answering->answer (fxBundle);
    // The target is taken when the chooser is answered, not at the tap, so the effect lands on
    // track 4.
    EXPECT_TRUE (track (0).fx.empty());
    ASSERT_EQ (track (4).fx.size(), 1u);
    EXPECT_EQ (track (4).fx[0].name, "Test Fx");
    EXPECT_TRUE (model->host.hasPlugin (4, fx (0)));

    // A located file that fails is remembered all the same, and only logged.
    main->setMode (1);
    tapPlugin (pluginCard ("Broken", "instrument", {}), alt);
    answering->answer (brokenBundle);
    // The broken bundle is remembered even though it fails; its failure reaches only the log, with
    // an empty status and the browser still open.
    EXPECT_TRUE (registryFile().loadFileAsString().contains ("vesk-test__broken"));
    EXPECT_TRUE (log.contains ("Vesk Rack: VST3 load failed for " + brokenBundle.getFullPathName()));
    EXPECT_EQ (pluginStatus(), "");
    EXPECT_EQ (main->mode, 1);
}

TEST_F (LoadingTest, APostedCardLoadDoesNothingOnceTheMainComponentIsGone)
{
    tapPlugin (pluginCard ("Test Synth", "instrument", synthBundle));
    // Dropping the component before delivery means the posted load must see that it is gone and
    // load nothing.
    main = nullptr;
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_FALSE (model->host.hasPlugin (0, voice));
}

TEST_F (LoadingTest, CtrlPLoadsTheChosenFileIntoTheSelectedSlot)
{
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    // Plain p, Ctrl+Shift+P and Alt+P are not handled: keyPressed returns false and no chooser
    // opens.
    for (const auto& other : { juce::KeyPress ('p'), juce::KeyPress ('p', juce::ModifierKeys (ctrl | juce::ModifierKeys::shiftModifier), 0),
                               juce::KeyPress ('p', juce::ModifierKeys::altModifier, 0) })
    {
        EXPECT_FALSE (main->keyPressed (other)) << other.getTextDescription();
    }
    EXPECT_TRUE (answering->requests.empty());

    track().fx.push_back (Slot { SlotKind::Fx, "Delay" });
    track().selected_slot = fx (0);
    // Ctrl+P is handled, and its chooser targets the selected slot, here the first effect.
    EXPECT_TRUE (main->keyPressed (juce::KeyPress ('p', ctrl, 0)));
    ASSERT_EQ (answering->requests.size(), 1u);
    EXPECT_EQ (answering->requests[0].title, "Load a VST3 into the selected slot (VOICE or FX)");
    EXPECT_EQ (answering->requests[0].pattern, "*.vst3");
    EXPECT_EQ (answering->requests[0].initialLocation, MainComponent::defaultPluginFolder());

    // The answer loads at once into fx 0 and renames it, while the screen stays in mode 1.
    answering->answer (fxBundle);
    EXPECT_EQ (track().fx[0].name, "Test Fx");
    EXPECT_EQ (track().selected_slot, fx (0));
    EXPECT_EQ (main->mode, 1) << "the file action stays on its screen";

    // The browser's file button is the same action; a failure there is only logged.
    main->plugins.onLoadPluginFile();
    ASSERT_EQ (answering->requests.size(), 2u);
    // The log is emptied so that only the lines for the broken bundle are compared, in order.
    log.taken();
    answering->answer (brokenBundle);
    EXPECT_EQ (track().fx[0].name, "Test Fx");
    juce::StringArray logged;
    logged.add ("Vesk Rack: no VST3 types in " + brokenBundle.getFullPathName());
    logged.add ("Vesk Rack: VST3 load failed for " + brokenBundle.getFullPathName());
    EXPECT_EQ (log.taken(), logged);
    EXPECT_EQ (pluginStatus(), "");

    main->plugins.onLoadPluginFile();
    answering->answer ({});
    // Cancelling the third chooser leaves the slot as it was.
    EXPECT_EQ (track().fx[0].name, "Test Fx");
}

TEST_F (LoadingTest, TheChoosersStartInTheFirstVst3FolderThatExists)
{
    const auto userFolder = fileOf (home.home / ".vst3");
    // Only when neither system folder exists can the fallback be seen before the user folder is
    // made; once the user folder exists it is chosen whatever else exists.
    if (! juce::File ("/usr/lib/vst3").isDirectory() && ! juce::File ("/usr/local/lib/vst3").isDirectory())
    {
        EXPECT_EQ (MainComponent::defaultPluginFolder(), userFolder) << "none exists: the first";
    }
    ASSERT_TRUE (userFolder.createDirectory());
    EXPECT_EQ (MainComponent::defaultPluginFolder(), userFolder);
}

TEST (SlotLabel, NamesTheVoiceAndTheEffectsFromOne)
{
    // The voice's index is ignored, and effects are numbered from one: fx(2) gives "FX 3".
    EXPECT_EQ (MainComponent::slotLabel ({ SlotKind::Voice, 3 }), "Voice");
    EXPECT_EQ (MainComponent::slotLabel (fx (0)), "FX 1");
    EXPECT_EQ (MainComponent::slotLabel (fx (2)), "FX 3");
}

// ---------------------------------------------------------------------------------------------
// Presets

class PresetLoadingTest : public LoadingTest
{
protected:
    // Relative to the library root; SetUp writes the state there.
    const std::string stateRef = "plugin-states/warm-pad.vststate";

    void SetUp() override
    {
        LoadingTest::SetUp();
        // 0.25 differs from p3's default of 0.3, so a value of 0.25 shows that the state was
        // applied.
        writeSynthState (home.library / stateRef, 0.25f);
    }

    /** A Test Synth state with its p3 at the value, as the library keeps a preset's state. */
    static void writeSynthState (const std::filesystem::path& file, float p3)
    {
        // A separate host writes the state, so the model's host stays empty.
        JucePluginHost source;
        ASSERT_TRUE (hosttest::loadInto (source, 0, voice, synthBundle));
        source.onParameterChanged (0, voice, "p3", p3);
        std::filesystem::create_directories (file.parent_path());
        ASSERT_TRUE (source.saveState (0, voice, fileOf (file)));
    }

    vesk::library::BrowserCard presetCard (const std::string& title = "Warm Pad") const
    {
        vesk::library::BrowserCard card;
        card.title = title;
        card.vendor = "Vesk Test";
        card.product = "Test Synth";
        card.kind = "instrument";
        card.loadMechanism = "vesk_state";
        card.loadRef = stateRef;
        card.pluginPath = pathOf (synthBundle);
        // Each macro pairs a parameter index with a label: index 3 is labelled "Bright", and index
        // 1 has an empty label, so it is shown by its id.
        card.macros = { { 3, "Bright" }, { 1, "" } };
        return card;
    }

    void tapPreset (const vesk::library::BrowserCard& card, juce::ModifierKeys modifiers = {})
    {
        // The state file handed to the handler is the library root joined with the card's loadRef.
        main->presets.onLoadPreset (card, fileOf (home.library).getChildFile (juce::String::fromUTF8 (card.loadRef.c_str())),
                                    modifiers);
    }

    float voiceValue (const std::string& id) { return model->host.currentValues (0, voice).at (id); }
};

TEST_F (PresetLoadingTest, APresetLoadsItsPluginWithItsStateAndMacros)
{
    tapPreset (presetCard());

    // A preset load is not posted: the status, screen and host change without delivering messages.
    EXPECT_EQ (presetStatus(), utf8 ("Loaded Test Synth \xe2\x86\x92 Warm Pad"));
    EXPECT_EQ (main->mode, 0);
    ASSERT_TRUE (model->host.hasPlugin (0, voice));
    EXPECT_FLOAT_EQ (voiceValue ("p3"), 0.25f);
    EXPECT_EQ (playedFirst (0), model->host.instanceFor (0, voice).get());

    const auto& record = *track().voice;
    EXPECT_EQ (record.name, "Test Synth");
    EXPECT_EQ (record.preset_name, "Warm Pad");
    EXPECT_FLOAT_EQ (record.parameters.at ("p3"), 0.25f);
    // p1 is not in the saved state change and keeps its default of 0.1.
    EXPECT_FLOAT_EQ (record.parameters.at ("p1"), 0.1f);

    // The macros are the parameter page: a label, or the param_id without one.
    const auto page = model->host.pageParameters (0, voice);
    ASSERT_EQ (page.size(), 2u);
    EXPECT_EQ (page[0].display_name, "Bright");
    EXPECT_EQ (page[0].param_id, "p3");
    // The page's default value is the value from the loaded state (0.25), not the plug-in's own
    // default.
    EXPECT_FLOAT_EQ (page[0].default_value, 0.25f);
    EXPECT_EQ (page[1].display_name, "p1");
}

TEST_F (PresetLoadingTest, APresetForThePluginTheSlotHoldsOnlyAppliesItsState)
{
    tapPreset (presetCard());
    const auto* loaded = model->host.instanceFor (0, voice).get();
    writeSynthState (home.library / "plugin-states" / "cold.vststate", 0.75f);
    main->setMode (1);

    auto cold = presetCard ("Cold Pad");
    cold.loadRef = "plugin-states/cold.vststate";
    cold.product = "test synth"; // compared ignoring case, either name inside the other
    tapPreset (cold);

    EXPECT_EQ (presetStatus(), "Loaded Cold Pad into Voice");
    // The slot's plug-in matches the card's product, so the same instance stays and only the new
    // state is applied.
    EXPECT_EQ (model->host.instanceFor (0, voice).get(), loaded) << "no reload";
    EXPECT_FLOAT_EQ (voiceValue ("p3"), 0.75f);
    EXPECT_EQ (track().voice->preset_name, "Cold Pad");
    EXPECT_EQ (main->mode, 0);

    // An effect slot is labelled by its position from one.
    track().fx.push_back (Slot { SlotKind::Fx, "Test Fx" });
    track().selected_slot = fx (0);
    ASSERT_TRUE (hosttest::loadInto (model->host, 0, fx (0), fxBundle));
    auto fxPreset = cold;
    fxPreset.kind = "fx";
    // "Fx" is contained in "Test Fx", so by the same matching rule the slot's plug-in is kept and
    // only the state step runs, and that step rejects the "other" mechanism.
    fxPreset.product = "Fx";
    fxPreset.loadMechanism = "other";
    tapPreset (fxPreset);
    EXPECT_EQ (presetStatus(), "Unsupported preset state.") << "the state's error stands in for the loaded text";
}

TEST_F (PresetLoadingTest, AnUnnamedSlotIsNeverTakenForThePresetsPlugin)
{
    // A plug-in in the host under a record without a name: the preset loads its own plug-in.
    ASSERT_TRUE (hosttest::loadInto (model->host, 0, voice, fxBundle));
    // The host holds Test Fx, but under a record with no name, so nothing matches the card's
    // product and Test Synth is loaded.
    track().voice = Slot {};

    tapPreset (presetCard());

    EXPECT_EQ (presetStatus(), utf8 ("Loaded Test Synth \xe2\x86\x92 Warm Pad"));
    EXPECT_EQ (track().voice->name, "Test Synth");
    EXPECT_FLOAT_EQ (voiceValue ("p3"), 0.25f);
}

TEST_F (PresetLoadingTest, APresetForAnotherProductNamesBothInItsStatus)
{
    auto card = presetCard();
    card.product = "Other Synth";
    tapPreset (card);
    // The status gives the card's product, then notes that the loaded plug-in has a different
    // name.
    EXPECT_EQ (presetStatus(), utf8 ("Loaded Other Synth \xe2\x86\x92 Warm Pad  \xe2\x80\x94 (preset is for Other Synth, plugin is Test Synth)"));
}

TEST_F (PresetLoadingTest, EveryFailureIsAStatusInThePresetBrowser)
{
    struct Case
    {
        const char* what;
        std::function<void (vesk::library::BrowserCard&)> change;
        juce::String status;
        // Failures in the state step still leave the plug-in loaded with the screen in mode 0;
        // failures to find or load the plug-in leave nothing and stay in mode 1.
        bool pluginLoaded;
    };
    const std::vector<Case> cases {
        { "another load mechanism", [] (auto& c) { c.loadMechanism = "nks"; }, "Unsupported preset state.", true },
        { "no loadRef", [] (auto& c) { c.loadRef.clear(); }, "Unsupported preset state.", true },
        { "a state file that is missing", [] (auto& c) { c.loadRef = "plugin-states/none.vststate"; }, "Missing sidecar.", true },
        { "a plug-in that fails", [] (auto& c) { c.pluginPath = pathOf (brokenBundle); }, "Load failed: Broken.vst3", false },
        { "no plug-in file known", [] (auto& c) { c.pluginPath.clear(); },
          utf8 ("Couldn't resolve Test Synth \xe2\x80\x94 Refresh Library  (\xe2\x8c\xa5-click LOAD to locate it)"), false },
    };
    for (const auto& c : cases)
    {
        // The host, the record and the mode are reset for each case, so no case depends on the one
        // before it.
        model->host.unloadAll();
        track().voice.reset();
        main->setMode (1);
        auto card = presetCard();
        c.change (card);
        tapPreset (card);
        EXPECT_EQ (presetStatus(), c.status) << c.what;
        EXPECT_EQ (model->host.hasPlugin (0, voice), c.pluginLoaded) << c.what;
        EXPECT_EQ (main->mode, c.pluginLoaded ? 0 : 1) << c.what;
    }
}

TEST_F (PresetLoadingTest, AStateOutsideTheLibraryIsNeverRead)
{
    // The same state, next to the library and reached from an index file's reference.
    writeSynthState (home.home / "outside.vststate", 0.25f);
    // References that climb out of the library, an absolute path and a tilde path; each one
    // resolves to the state file written above.
    for (const auto& ref : { std::string ("../outside.vststate"), std::string ("plugin-states/../../outside.vststate"),
                             fileOf (home.home / "outside.vststate").getFullPathName().toStdString(),
                             std::string ("~/outside.vststate") })
    {
        model->host.unloadAll();
        track().voice.reset();
        auto card = presetCard();
        card.loadRef = ref;
        const auto file = fileOf (home.library).getChildFile (juce::String::fromUTF8 (ref.c_str()));
        // The file exists, so the refusal comes from its place outside the library, not from a
        // missing file, which would give "Missing sidecar.".
        ASSERT_TRUE (file.existsAsFile()) << ref;

        main->presets.onLoadPreset (card, file, {});

        EXPECT_EQ (presetStatus(), "Unsupported preset state.") << ref;
        // p3 stays at the default 0.3, so the plug-in loaded but the state was not applied.
        EXPECT_FLOAT_EQ (voiceValue ("p3"), 0.3f) << ref << ": the plug-in keeps its defaults";
    }
}

TEST_F (PresetLoadingTest, ABundleALibraryCarriesIsNeverLoadedFromItsCards)
{
    // An opened library may come from anyone: its index can name a bundle inside it.
    const auto carried = fileOf (home.library / "bundles" / "Test Synth.vst3");
    // The copy inside the library is a working bundle, so only the rule about where bundles may
    // come from keeps it from loading.
    ASSERT_TRUE (synthBundle.copyDirectoryTo (carried));
    const auto notLoading = "Vesk Rack: not loading " + carried.getFullPathName()
                          + " named by the library: outside the VST3 folders, the plug-in registry and the plug-ins located by hand";

    // A refused card gives the same status as an unknown file and writes the "not loading" line to
    // the log.
    tapPlugin (pluginCard ("Test Synth", "instrument", carried));
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_EQ (pluginStatus(), utf8 ("Test Synth isn't available yet. Refresh Library, or hold \xe2\x8c\xa5 while tapping to locate it."));
    EXPECT_TRUE (log.contains (notLoading));

    auto card = presetCard();
    card.pluginPath = pathOf (carried);
    tapPreset (card);
    EXPECT_EQ (presetStatus(), utf8 ("Couldn't resolve Test Synth \xe2\x80\x94 Refresh Library  (\xe2\x8c\xa5-click LOAD to locate it)"));

    EXPECT_FALSE (model->host.hasPlugin (0, voice));
    // isMappedFrom shows that the copied module was never mapped into the process.
    EXPECT_FALSE (hosttest::isMappedFrom (std::filesystem::u8path (carried.getFullPathName().toStdString())))
        << "the carried module was never opened";

    // The plug-in the user located stands in for the card's path, as for a card without one.
    main->pluginPaths.remember (vesk::library::assetKey ("Vesk Test", "Test Synth"), synthBundle);
    tapPreset (card);
    ASSERT_TRUE (model->host.hasPlugin (0, voice));
    EXPECT_EQ (track().voice->identity.path, pathOf (synthBundle));
    EXPECT_NEAR (voiceValue ("p3"), 0.25f, 1e-6f);
}

TEST_F (PresetLoadingTest, APluginWhoseStateFailsIsWhatTheGraphPlays)
{
    // Test Fx sits in the voice slot, so the Test Synth preset must load its own plug-in.
    ASSERT_TRUE (main->loadPluginIntoSlot (0, voice, fxBundle));
    const auto* before = model->host.instanceFor (0, voice).get();
    ASSERT_EQ (playedFirst (0), before);

    auto card = presetCard();
    card.loadMechanism = "nks";
    // The nks mechanism is refused, yet the plug-in is still replaced and the graph plays the new
    // instance.
    tapPreset (card);

    EXPECT_EQ (presetStatus(), "Unsupported preset state.");
    EXPECT_EQ (track().voice->name, "Test Synth");
    EXPECT_NE (model->host.instanceFor (0, voice).get(), before);
    EXPECT_EQ (playedFirst (0), model->host.instanceFor (0, voice).get());
}

TEST_F (PresetLoadingTest, AltLocatesThePresetsPluginAndACancelKeepsTheAppendedEffect)
{
    auto card = presetCard();
    card.kind = "fx";
    card.product = "Test Fx";
    card.pluginPath.clear();
    // With alt and no path, the effect slot is appended with its placeholder name at once and the
    // chooser opens.
    tapPreset (card, alt);

    EXPECT_EQ (presetStatus(), utf8 ("Locating Test Fx\xe2\x80\xa6"));
    ASSERT_EQ (answering->requests.size(), 1u);
    EXPECT_EQ (answering->requests[0].title, "Locate plugin for Vesk Test Test Fx");
    EXPECT_EQ (answering->requests[0].pattern, "*.vst3");
    ASSERT_EQ (track().fx.size(), 1u);
    EXPECT_EQ (track().fx[0].name, "FX");

    // Cancelling sets the status but keeps the appended slot.
    answering->answer ({});
    EXPECT_EQ (presetStatus(), "Load cancelled.");
    EXPECT_EQ (track().fx.size(), 1u);

    // Located: remembered, loaded into the slot fixed at the tap, and found again without Alt.
    auto synth = presetCard();
    synth.pluginPath.clear();
    tapPreset (synth, alt);
    // The selection changes after the tap, yet the preset loads into track 0, the target fixed at
    // the tap.
    rack().selected_track = 7;
    answering->answer (synthBundle);
    EXPECT_EQ (presetStatus(), utf8 ("Loaded Test Synth \xe2\x86\x92 Warm Pad"));
    EXPECT_TRUE (model->host.hasPlugin (0, voice));
    EXPECT_FALSE (model->host.hasPlugin (7, voice));
    EXPECT_TRUE (registryFile().loadFileAsString().contains ("vesk-test__test-synth"));

    model->host.unloadAll();
    tapPreset (synth);
    // Without alt the remembered path is used, and the target is the track selected now, 7.
    EXPECT_TRUE (model->host.hasPlugin (7, voice)) << "the remembered path, for the track selected now";
}
} // namespace
