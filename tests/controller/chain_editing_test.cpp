// Editing the selected track's chain through the perform screen's callbacks, with the test plug-ins
// loaded into the host directly: moves, removals and bypass keep each instance with its record, a
// live input replaces the voice, and the panic and the test note reach Test Synth.
#include "tests/controller/ChainFixture.h"
#include "tests/controller/ControllerFixture.h"
#include "tests/host/EngineTestSupport.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace controllertest;
using hosttest::fx;
using hosttest::kVoice;
using vesk::core::Slot;
using vesk::core::SlotKind;
using vesk::core::SlotRef;
using vesk::core::TargetType;
using Instance = std::shared_ptr<juce::AudioPluginInstance>;

// The one log line a chain change that republishes the graph is expected to leave; tests compare
// the whole drained log against it, so any extra line fails them.
const juce::String graphRebuilt = "Vesk Rack: multi-track graph rebuilt";

class ChainEditingTest : public ControllerTest
{
protected:
    // Each test gets its model and main component here; tests that loop over cases tear down and
    // start again so that every case begins from a fresh chain.
    void SetUp() override { start(); }

    // Always the selected track, so the perform callbacks and these checks look at the same track.
    vesk::core::Track& track() { return rack().track (rack().selected_track); }
    std::int32_t t() const { return model->project.rack.selected_track; }

    /** Test Synth with the effects "A", "B" and "C", the graph published; the instances by name. */
    std::map<std::string, Instance> buildChain()
    {
        // The voice is loaded before the effects, and each effect takes the fx index equal to the
        // chain's size, so "A", "B" and "C" land at 0, 1 and 2.
        std::map<std::string, Instance> instances { { "voice", loadTestVoice (*model, t()) } };
        for (const auto* name : { "A", "B", "C" })
            instances[name] = appendTestFx (*model, t(), name);
        // The log is drained after this direct rebuild so that only lines caused by the callback
        // under test are left to check.
        model->engine.rebuildGraph (model->host, rack());
        log.taken();
        return instances;
    }

    void selectFx (int index) { track().selected_slot = fx (index); }

    std::vector<std::string> chainNames()
    {
        std::vector<std::string> names;
        for (const auto& effect : track().fx)
            names.push_back (effect.name);
        return names;
    }

    /** Every record's instance in the host is the one loaded under its name, and the published route
        plays the voice, then each effect that is not bypassed, in chain order. */
    void expectInstancesFollowTheirRecords (const std::map<std::string, Instance>& instances)
    {
        // The expected route starts with the voice; bypassed effects keep their host slot but are
        // left out of it.
        std::vector<Instance> expectedRoute { instances.at ("voice") };
        for (int i = 0; i < static_cast<int> (track().fx.size()); ++i)
        {
            const auto& effect = track().fx[(size_t) i];
            EXPECT_EQ (model->host.instanceFor (t(), fx (i)), instances.at (effect.name)) << "fx " << i;
            if (! effect.bypassed)
                expectedRoute.push_back (instances.at (effect.name));
        }
        // A slot one past the chain must be empty, so a move or removal that left an instance
        // behind in the host would fail here.
        EXPECT_EQ (model->host.instanceFor (t(), fx (static_cast<int> (track().fx.size()))), nullptr) << "nothing past the chain";
        ASSERT_NE (model->engine.current, nullptr);
        // Compares whole instance pointers, so a move that swapped records but not instances would
        // show up as a wrong order.
        EXPECT_EQ (model->engine.current->routes[(size_t) t()].chain, expectedRoute);
    }
};

TEST_F (ChainEditingTest, MovingAnEffectMovesItsRecordAndInstanceTogetherAndSelectsIt)
{
    struct Case
    {
        SlotRef selected;
        bool right;
        std::vector<std::string> order;
        SlotRef selectedAfter;
    };
    // Moving right from index 0 swaps "A" and "B" and the selection follows to index 1; moving
    // left from index 2 swaps "B" and "C" and the selection follows to 1.
    const std::vector<Case> cases {
        { fx (0), true, { "B", "A", "C" }, fx (1) },
        { fx (1), true, { "A", "C", "B" }, fx (2) },
        { fx (2), false, { "A", "C", "B" }, fx (1) },
        { fx (1), false, { "B", "A", "C" }, fx (0) },
    };
    for (const auto& c : cases)
    {
        // A fresh model per case, since each case reorders the chain.
        ChainEditingTest::TearDown();
        start();
        rack().setSelectedTrack (4);
        const auto instances = buildChain();
        track().selected_slot = c.selected;
        // Set to 1 so the check below shows that a move resets the page to 0.
        track().selected_page = 1;

        c.right ? main->perform.onMoveFxRight() : main->perform.onMoveFxLeft();

        EXPECT_EQ (chainNames(), c.order);
        EXPECT_EQ (track().selected_slot, c.selectedAfter);
        EXPECT_EQ (track().selected_page, 0);
        expectInstancesFollowTheirRecords (instances);
        EXPECT_EQ (log.taken(), juce::StringArray (graphRebuilt));
    }
}

TEST_F (ChainEditingTest, MovesThatWouldLeaveTheChainChangeNothing)
{
    struct Case
    {
        const char* what;
        SlotRef selected;
        bool right;
    };
    // Selections past the end and the voice slot both have no effect to move, like the end
    // positions.
    const std::vector<Case> cases {
        { "the first effect left", fx (0), false },
        { "the last effect right", fx (2), true },
        { "a selection past the end, left", fx (3), false },
        { "a selection far past the end, left", fx (7), false },
        { "the voice", kVoice, true },
    };
    const auto instances = buildChain();
    // Kept to show by pointer equality that no new graph was published.
    const auto published = model->engine.current;
    for (const auto& c : cases)
    {
        track().selected_slot = c.selected;
        track().selected_page = 1;

        c.right ? main->perform.onMoveFxRight() : main->perform.onMoveFxLeft();

        EXPECT_EQ (chainNames(), (std::vector<std::string> { "A", "B", "C" })) << c.what;
        EXPECT_EQ (track().selected_slot, c.selected) << c.what;
        EXPECT_EQ (track().selected_page, 1) << c.what;
        expectInstancesFollowTheirRecords (instances);
        EXPECT_EQ (model->engine.current, published) << c.what << ": no rebuild";
        EXPECT_TRUE (log.taken().isEmpty()) << c.what;
    }
}

TEST_F (ChainEditingTest, RemovingAnEffectDropsItsInstanceAndSelectsTheOneInItsPlace)
{
    struct Case
    {
        std::vector<int> removals; // the selected effect each time
        std::vector<std::string> left;
        SlotRef selectedAfter;
    };
    // Removing the last effect selects the new last, fx 1; removing all three leaves nothing to
    // select, so the voice slot is selected.
    const std::vector<Case> cases {
        { { 1 }, { "A", "C" }, fx (1) },
        { { 0 }, { "B", "C" }, fx (0) },
        { { 2 }, { "A", "B" }, fx (1) },
        { { 2, 1, 0 }, {}, kVoice },
    };
    for (const auto& c : cases)
    {
        ChainEditingTest::TearDown();
        start();
        auto instances = buildChain();
        std::vector<std::weak_ptr<juce::AudioPluginInstance>> removed;
        for (const auto index : c.removals)
        {
            selectFx (index);
            track().selected_page = 1;
            // A weak pointer taken before removal lets the later check see whether the instance
            // was freed without keeping it alive.
            removed.push_back (instances[track().fx[(size_t) index].name]);
            main->perform.onRemoveFx();
            EXPECT_EQ (log.taken(), juce::StringArray (graphRebuilt));
        }

        EXPECT_EQ (chainNames(), c.left);
        EXPECT_EQ (track().selected_slot, c.selectedAfter);
        EXPECT_EQ (track().selected_page, 0);
        expectInstancesFollowTheirRecords (instances);

        // Once no graph the audio thread may read holds them, the removed instances are gone.
        for (auto& [name, instance] : instances)
            if (std::find (c.left.begin(), c.left.end(), name) == c.left.end() && name != "voice")
                instance.reset();
        // The master's callback count is moved on by two before rebuilding; the expiry checks
        // below rely on that rebuild letting go of the earlier graph.
        model->engine.master->callbackCount += 2;
        model->engine.rebuildGraph (model->host, rack());
        for (const auto& instance : removed)
            EXPECT_TRUE (instance.expired());
    }
}

TEST_F (ChainEditingTest, RemovingWithTheVoiceSelectedChangesNothing)
{
    const auto instances = buildChain();
    // With the voice selected there is no effect to remove, so the chain, the graph and the log
    // stay as they were.
    track().selected_slot = kVoice;
    main->perform.onRemoveFx();
    EXPECT_EQ (chainNames(), (std::vector<std::string> { "A", "B", "C" }));
    expectInstancesFollowTheirRecords (instances);
    EXPECT_TRUE (log.taken().isEmpty());
}

TEST_F (ChainEditingTest, BypassTogglesTheSelectedEffectInAndOutOfTheRoute)
{
    const auto instances = buildChain();
    selectFx (1);

    main->perform.onToggleBypass();
    EXPECT_TRUE (track().fx[1].bypassed);
    EXPECT_FALSE (track().fx[0].bypassed || track().fx[2].bypassed);
    expectInstancesFollowTheirRecords (instances); // the route leaves "B" out
    // Three entries: the voice, "A" and "C".
    EXPECT_EQ (model->engine.current->routes[(size_t) t()].chain.size(), 3u);
    EXPECT_EQ (log.taken(), juce::StringArray (graphRebuilt));

    main->perform.onMoveFxRight(); // the bypass goes with the effect
    EXPECT_TRUE (track().fx[2].bypassed);
    EXPECT_EQ (track().fx[2].name, "B");
    expectInstancesFollowTheirRecords (instances);
    log.taken();

    main->perform.onToggleBypass();
    EXPECT_FALSE (track().fx[2].bypassed);
    expectInstancesFollowTheirRecords (instances);
    // All four: the voice and the three effects.
    EXPECT_EQ (model->engine.current->routes[(size_t) t()].chain.size(), 4u);
}

TEST_F (ChainEditingTest, BypassWithoutASelectedEffectDoesNothing)
{
    buildChain();
    const auto published = model->engine.current;
    // fx 3 is one past the three-effect chain, so it selects no effect.
    for (const auto selection : { kVoice, fx (3) })
    {
        track().selected_slot = selection;
        main->perform.onToggleBypass();
        for (const auto& effect : track().fx)
            EXPECT_FALSE (effect.bypassed);
        EXPECT_EQ (model->engine.current, published);
        EXPECT_TRUE (log.taken().isEmpty());
    }
}

TEST_F (ChainEditingTest, ALiveInputReplacesTheVoiceAndKeepsTheEffects)
{
    struct Case
    {
        juce::String device;
        std::string name;
    };
    // An empty device name falls back to the name "Audio input"; the accented name checks that
    // UTF-8 survives into the record and the title.
    for (const auto& c : { Case { "Fake In 4", "Fake In 4" }, Case { "", "Audio input" },
                           Case { juce::String::fromUTF8 ("Carte son \xc3\xa9"), "Carte son \xc3\xa9" } })
    {
        ChainEditingTest::TearDown();
        start();
        rack().setSelectedTrack (2);
        const auto instances = buildChain();
        selectFx (2);
        track().selected_page = 1;

        // The channel pair "In 3/4" starts at channel 2, which both the record and the route are
        // expected to carry.
        main->setAudioInputSource (2, "In 3/4", c.device);

        ASSERT_TRUE (track().voice.has_value());
        const auto& source = *track().voice;
        EXPECT_EQ (source.kind, SlotKind::Voice);
        EXPECT_EQ (source.name, c.name);
        EXPECT_EQ (source.target_type, TargetType::AudioInput);
        EXPECT_TRUE (source.parameters.empty()) << "nothing of the old voice is kept";
        EXPECT_EQ (source.template_ref, "");
        EXPECT_EQ (source.identity.format, "");
        EXPECT_EQ (source.identity.path, "");
        EXPECT_EQ (source.state_ref, "");
        EXPECT_FALSE (source.bypassed);
        EXPECT_EQ (source.preset_name, "In 3/4");
        EXPECT_EQ (source.input_device, c.device.toStdString());
        EXPECT_EQ (source.input_channel_base, 2);

        EXPECT_EQ (track().selected_slot, kVoice);
        EXPECT_EQ (track().selected_page, 0);
        // The old voice's instance leaves the host, while the effects keep theirs.
        EXPECT_FALSE (model->host.hasPlugin (t(), kVoice));
        EXPECT_EQ (chainNames(), (std::vector<std::string> { "A", "B", "C" }));

        const auto& route = model->engine.current->routes[(size_t) t()];
        EXPECT_EQ (route.inputChannel, 2);
        // A live input route takes no MIDI.
        EXPECT_FALSE (route.receivesMidi);
        EXPECT_EQ (route.chain, (std::vector<Instance> { instances.at ("A"), instances.at ("B"), instances.at ("C") }));
        EXPECT_EQ (log.taken(), juce::StringArray (graphRebuilt)) << "no panic, no device change";
        // The edit screen's title is expected to begin with the new source's name.
        EXPECT_TRUE (main->edit.titleLabel.getText().startsWith (juce::String::fromUTF8 (c.name.c_str())));
    }
}

TEST_F (ChainEditingTest, TheSourcePickersLiveInputRowHidesThePickerAndNamesTheOpenInputDevice)
{
    main->showSourcePicker();
    // The picker's live input row is passed channel base 0 and no device name; the record takes
    // the engine's open input device instead.
    main->sourcePicker.onLiveInput (0, "In 1/2");
    EXPECT_FALSE (main->sourcePicker.isVisible());
    ASSERT_TRUE (track().voice.has_value());
    EXPECT_EQ (track().voice->input_device, model->engine.currentInputDeviceName());
    EXPECT_EQ (track().voice->preset_name, "In 1/2");
    EXPECT_EQ (track().voice->input_channel_base, 0);
}

TEST_F (ChainEditingTest, RemovingTheSourceEmptiesAndSelectsTheVoiceSlot)
{
    const auto instances = buildChain();
    std::weak_ptr<juce::AudioPluginInstance> voice = instances.at ("voice");
    selectFx (1);
    track().selected_page = 1;

    // Removing the source works whatever slot is selected; here an effect on page 1 is selected,
    // and the voice slot becomes selected on page 0.
    main->perform.onRemoveSource();

    EXPECT_FALSE (track().voice.has_value());
    EXPECT_FALSE (model->host.hasPlugin (t(), kVoice));
    EXPECT_EQ (track().selected_slot, kVoice);
    EXPECT_EQ (track().selected_page, 0);
    EXPECT_EQ (chainNames(), (std::vector<std::string> { "A", "B", "C" }));
    // The effects stay in the track but the route is empty, since nothing feeds them.
    EXPECT_TRUE (model->engine.current->routes[(size_t) t()].chain.empty()) << "no voice: the track is silent";
    EXPECT_EQ (log.taken(), juce::StringArray (graphRebuilt));

    const auto published = model->engine.current;
    // A second removal with no voice must neither republish nor log.
    main->perform.onRemoveSource();
    EXPECT_EQ (model->engine.current, published) << "no voice: nothing to do";
    EXPECT_TRUE (log.taken().isEmpty());
}

/** The engine's player driven by a fake device of the test's own, as the sound card would drive it. */
class ChainSoundTest : public ChainEditingTest
{
protected:
    void SetUp() override
    {
        ChainEditingTest::SetUp();
        model->engine.deviceManager.closeAudioDevice(); // nothing else may call the player meanwhile
        // The fake device runs at 44100 Hz with 512-sample blocks, the same values it was
        // constructed with.
        device.open (0, 3, 44100.0, 512);
        // From here the test drives the player one block at a time through runBlock.
        device.start (&model->engine.player);
    }

    void TearDown() override
    {
        device.stop();
        ChainEditingTest::TearDown();
    }

    // Built before SetUp runs and stopped in TearDown before the model goes, so the player is
    // never called after it is gone.
    vesk::test::FakeAudioDevice device { "Fake Out", "", 44100.0, 512, false };
};

TEST_F (ChainSoundTest, TestNoteAndPanicReachTheSelectedTracksSynth)
{
    rack().setSelectedTrack (3);
    const auto synth = buildChain().at ("voice");
    main->refreshTrackViews(); // the selected track receives the MIDI

    const auto prewarmed = vesk::test::synthState (*synth, "noteOffs"); // the panic it ran before it played
    // One block delivers the test note: one note-on and no note-off yet.
    main->rail.onTest();
    device.runBlock();
    EXPECT_EQ (vesk::test::synthState (*synth, "noteOns"), 1.0);
    EXPECT_EQ (vesk::test::synthState (*synth, "noteOffs"), prewarmed);
    EXPECT_TRUE (model->engine.autoOff.isTimerRunning()) << "the release is pending";
    // The pending release fires after 2000 ms, which no block run here reaches.
    EXPECT_EQ (model->engine.autoOff.getTimerInterval(), 2000);

    main->rail.onPanic();
    EXPECT_FALSE (model->engine.autoOff.isTimerRunning()) << "the panic cancels the pending release";
    device.runBlock();
    // Through the VST3 wrapper the panic arrives as a note-off for every note on every channel.
    const auto afterPanic = vesk::test::synthState (*synth, "noteOffs");
    // 2048 is 16 MIDI channels times 128 notes, one note-off each.
    EXPECT_EQ (afterPanic, prewarmed + 2048.0);
    EXPECT_TRUE (log.taken().isEmpty());

    // keyPressed returns true, showing that the component takes Escape itself.
    EXPECT_TRUE (main->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    device.runBlock();
    EXPECT_GT (vesk::test::synthState (*synth, "noteOffs"), afterPanic) << "Escape is a panic";
}
} // namespace
