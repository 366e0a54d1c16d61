// The plug-in host with the real test plug-ins: loading into slots, parameter pages, parameter
// changes from the rack, effect re-keying and the layouts and rates an instance is run at.
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/StubProcessor.h"

#include <gtest/gtest.h>

namespace
{
using hosttest::fx;
using hosttest::kVoice;
using hosttest::testPlugin;
using vesk::core::SlotKind;
using vesk::core::SlotRef;

// Copies each descriptor's param_id in order, so a whole page or descriptor list can be compared
// with one vector; an empty list gives an empty vector.
std::vector<std::string> idsOf (const JucePluginHost::Descriptors& descriptors)
{
    std::vector<std::string> ids;
    for (const auto& d : descriptors)
        ids.push_back (d.param_id);
    return ids;
}

/** Plays a note at the start of one silent stereo block of `samples` and returns the block's loudest sample. */
float loudnessOfANote (juce::AudioPluginInstance& instance, int note, int samples)
{
    // The buffer is cleared first, so any non-zero sample came from the plug-in; the note-on goes
    // at sample 0 on MIDI channel 1 with velocity 100.
    juce::AudioBuffer<float> buffer (2, samples);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    instance.processBlock (buffer, midi);
    // getMagnitude takes the largest absolute sample over both channels, so one loud channel is
    // enough to pass the callers' 0.01 threshold.
    return buffer.getMagnitude (0, samples);
}

class PluginHostTest : public ::testing::Test
{
protected:
    // Resolves the bundle through testPlugin and loads it through hosttest::loadInto; callers
    // ASSERT on the result because every later check needs an instance in the slot.
    bool load (int track, const SlotRef& slot, const char* bundle)
    {
        return hosttest::loadInto (host, track, slot, testPlugin (bundle));
    }

    // Declared before the host, so JUCE is set up before the host is built and torn down only
    // after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    // Collects the host's log output; tests compare log.lines with the exact lines they expect.
    hosttest::CapturingLogger log;
    JucePluginHost host;
};

TEST_F (PluginHostTest, EmptySlotsShowTheDefaultsOfTheirKind)
{
    // Track 3 has nothing loaded, so this returns the eight voice defaults, not a plug-in's
    // parameters.
    const auto voice = host.descriptorsFor (3, kVoice);
    EXPECT_EQ (idsOf (voice), (std::vector<std::string> { "voice.cutoff", "voice.reso", "voice.oscmix", "voice.attack",
                                                          "voice.decay", "voice.sustain", "voice.release", "voice.macro1" }));
    EXPECT_EQ (voice[0].display_name, "Cutoff");
    EXPECT_EQ (voice[2].short_name, "Osc Mix");
    // Exact float comparison holds because the expected values are the same literals the defaults
    // carry, and nothing is computed from them.
    EXPECT_EQ (voice[0].default_value, 0.7f);
    EXPECT_EQ (voice[7].default_value, 0.0f);

    // Effect index 2 is used on purpose: every effect slot gets the same defaults, whatever its
    // position.
    const auto effect = host.descriptorsFor (3, fx (2));
    EXPECT_EQ (idsOf (effect), (std::vector<std::string> { "fx.mix", "fx.time", "fx.feedback", "fx.tone",
                                                           "fx.drive", "fx.width", "fx.hicut", "fx.locut" }));
    EXPECT_EQ (effect[0].default_value, 0.35f);
    EXPECT_EQ (effect[2].display_name, "Fbk");
    EXPECT_EQ (effect[6].display_name, "Hi Cut");

    // With no plug-in and no macros, the page falls back to the kind's defaults, and an empty slot
    // reports no current values and no instance.
    EXPECT_EQ (idsOf (host.pageParameters (0, kVoice)), idsOf (voice));
    EXPECT_TRUE (host.currentValues (0, kVoice).empty());
    EXPECT_EQ (host.instanceFor (0, kVoice), nullptr);
}

TEST_F (PluginHostTest, DummyHostKeepsValuesByIdAndIgnoresTheSlot)
{
    DummyPluginHost dummy;
    // load only records the path; the dummy has no parameters until defaults are set, and reading
    // an unknown id gives 0.
    EXPECT_TRUE (dummy.load ("/somewhere/Thing.vst3"));
    EXPECT_EQ (dummy.path, "/somewhere/Thing.vst3");
    EXPECT_TRUE (dummy.parameters().empty());
    EXPECT_EQ (dummy.getParameter ("voice.cutoff"), 0.0f);

    // 0 selects the voice defaults, which is why voice.cutoff then reads 0.7.
    dummy.setDefaultParameters (0);
    EXPECT_EQ (dummy.getParameter ("voice.cutoff"), 0.7f);
    // Track 9 and fx slot 4 are ignored: the value is stored under its id alone.
    dummy.onParameterChanged (9, fx (4), "voice.cutoff", 0.25f);
    dummy.setParameter ("anything", 0.5f);
    EXPECT_EQ (dummy.getParameter ("voice.cutoff"), 0.25f);
    EXPECT_EQ (dummy.getParameter ("anything"), 0.5f);

    // 1 selects the effect defaults and replaces the whole map: "anything" and the voice ids go,
    // leaving the eight effect ids, so voice.cutoff reads 0 again.
    dummy.setDefaultParameters (1);
    EXPECT_EQ (dummy.values.size(), 8u);
    EXPECT_EQ (dummy.getParameter ("voice.cutoff"), 0.0f);
    EXPECT_EQ (dummy.pluginName(), "");
}

TEST_F (PluginHostTest, LoadingTestSynthGivesItsNameAndFirstEightParameters)
{
    std::string name;
    JucePluginHost::Descriptors descriptors;
    // Test Synth has ten parameters, but the returned descriptors stop at eight, with positional
    // ids p0 to p7.
    ASSERT_TRUE (host.loadVst3 (4, kVoice, testPlugin ("Test Synth.vst3"), name, descriptors));
    EXPECT_EQ (name, "Test Synth");
    EXPECT_EQ (idsOf (descriptors), (std::vector<std::string> { "p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7" }));
    EXPECT_EQ (descriptors[0].display_name, "Cutoff");
    EXPECT_EQ (descriptors[1].short_name, "Resonance");
    EXPECT_NEAR (descriptors[3].default_value, 0.3f, 1e-6f);
    EXPECT_EQ (descriptors[3].curve, "linear");

    const auto* record = host.findPlugin (4, kVoice);
    ASSERT_NE (record, nullptr);
    // Ten parameters of its own and the bypass parameter JUCE's VST3 wrapper adds.
    EXPECT_EQ (record->parametersById.size(), 11u);
    EXPECT_EQ (record->parametersByPluginId.size(), 11u);
    EXPECT_EQ (record->descriptors.size(), 8u);
    EXPECT_TRUE (record->macros.empty());
    // The record and instanceFor share one instance pointer.
    EXPECT_EQ (host.instanceFor (4, kVoice), record->instance);

    // A voice ref's fx index plays no part; the same track's effect slot and other tracks stay empty.
    EXPECT_EQ (host.findPlugin (4, { SlotKind::Voice, 5 }), record);
    EXPECT_FALSE (host.hasPlugin (4, fx (0)));
    EXPECT_FALSE (host.hasPlugin (5, kVoice));
    EXPECT_EQ (host.descriptorsFor (4, kVoice).size(), 8u);

    // unloadVoice removes the record, so the slot reads as empty again.
    host.unloadVoice (4);
    EXPECT_FALSE (host.hasPlugin (4, kVoice));
}

TEST_F (PluginHostTest, APluginWithFewerThanEightParametersGetsThemAll)
{
    std::string name;
    JucePluginHost::Descriptors descriptors;
    ASSERT_TRUE (host.loadVst3 (0, fx (0), testPlugin ("Test Fx.vst3"), name, descriptors));
    EXPECT_EQ (name, "Test Fx");
    EXPECT_EQ (idsOf (descriptors), (std::vector<std::string> { "p0", "p1", "p2", "p3" })); // gain, mix, trim, bypass
    EXPECT_EQ (descriptors[0].display_name, "Gain");
    EXPECT_EQ (descriptors[2].display_name, "Trim");
    // With no macros set, the page is exactly the descriptor list.
    EXPECT_EQ (idsOf (host.pageParameters (0, fx (0))), idsOf (descriptors));
}

TEST_F (PluginHostTest, AFileWithSeveralPluginsLoadsItsFirst)
{
    const auto pair = juce::File (VESK_PAIR_TEST_PLUGIN_DIR).getChildFile ("Plugin Pair.vst3");
    std::string name;
    JucePluginHost::Descriptors descriptors;
    // The bundle holds two plug-in types; only the first is loaded, so the name is "Pair Gain"
    // with its single parameter.
    ASSERT_TRUE (host.loadVst3 (0, fx (0), pair, name, descriptors));
    EXPECT_EQ (name, "Pair Gain");
    ASSERT_EQ (descriptors.size(), 1u);
    EXPECT_EQ (descriptors[0].display_name, "Gain"); // the second plug-in's is "Key Gain"
}

TEST_F (PluginHostTest, PageWithoutMacrosShowsCurrentValues)
{
    ASSERT_TRUE (load (1, kVoice, "Test Synth.vst3"));
    // p2 is moved off its default of 0.2 so the page and the descriptors can be told apart.
    host.onParameterChanged (1, kVoice, "p2", 0.9f);

    const auto page = host.pageParameters (1, kVoice);
    ASSERT_EQ (page.size(), 8u);
    EXPECT_EQ (page[2].param_id, "p2");
    // Page entries carry the current value in default_value: p2 reads 0.9, while the untouched p1
    // still reads its default 0.1.
    EXPECT_NEAR (page[2].default_value, 0.9f, 1e-6f);
    EXPECT_NEAR (page[1].default_value, 0.1f, 1e-6f);
    EXPECT_NEAR (host.descriptorsFor (1, kVoice)[2].default_value, 0.2f, 1e-6f); // descriptors keep the default
}

TEST_F (PluginHostTest, PageFromMacros)
{
    ASSERT_TRUE (load (1, kVoice, "Test Synth.vst3"));
    // p9 is beyond the first eight, so only a macro can put it on the page; the 0.4 set here is
    // read back at the end of the test.
    host.onParameterChanged (1, kVoice, "p9", 0.4f);

    struct Case
    {
        const char* what;
        std::vector<SlotMacro> macros;
        std::vector<std::string> ids;
        std::vector<std::string> names;
    };
    // The first case shows the rules: 9 names p9 and takes the label "Pan Macro"; 42 and -1 match
    // no parameter and are dropped; 2 with an empty label falls back to the id "p2" as its name
    // rather than the plug-in's own "Attack".
    const std::vector<Case> cases {
        { "by position, label or id, unknown numbers skipped",
          { { 9, "Pan Macro" }, { 42, "Nothing" }, { 2, "" }, { -1, "Negative" } },
          { "p9", "p2" }, { "Pan Macro", "p2" } },
        { "no macro resolves: the plug-in's own first eight",
          { { 11, "Beyond" }, { 1000, "Far" } },
          { "p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7" }, { "Cutoff", "Resonance", "Attack", "Decay", "Sustain", "Release", "Drive", "Detune" } },
        { "ten resolvable macros: the first eight",
          { { 9, "a" }, { 8, "b" }, { 7, "c" }, { 6, "d" }, { 5, "e" }, { 4, "f" }, { 3, "g" }, { 2, "h" }, { 1, "i" }, { 0, "j" } },
          { "p9", "p8", "p7", "p6", "p5", "p4", "p3", "p2" }, { "a", "b", "c", "d", "e", "f", "g", "h" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each call replaces the previous macros; otherwise the second case would still resolve
        // through the first case's macros.
        host.setMacros (1, kVoice, c.macros);
        const auto page = host.pageParameters (1, kVoice);
        EXPECT_EQ (idsOf (page), c.ids);
        std::vector<std::string> names;
        for (const auto& d : page)
        {
            names.push_back (d.display_name);
            // Every page entry, from a macro or not, has the same short and display name.
            EXPECT_EQ (d.short_name, d.display_name);
        }
        EXPECT_EQ (names, c.names);
    }

    host.setMacros (1, kVoice, { { 9, "Pan Macro" } });
    // A macro's page entry also carries the parameter's current value, here the 0.4 set on p9
    // earlier.
    EXPECT_NEAR (host.pageParameters (1, kVoice)[0].default_value, 0.4f, 1e-6f);

    // Setting macros on an empty slot drops them.
    host.setMacros (2, kVoice, { { 1, "x" } });
    // No record is created just to hold the macros.
    EXPECT_FALSE (host.hasPlugin (2, kVoice));
}

TEST_F (PluginHostTest, MacroNumberMatchesThePluginsOwnParameterIdFirst)
{
    ASSERT_TRUE (load (1, kVoice, "Test Synth.vst3"));
    auto* record = host.findPlugin (1, kVoice);
    ASSERT_NE (record, nullptr);

    // Find the VST3 id of parameter p3 and use it as the macro's number.
    std::string p3Id;
    // Both maps hold the same parameter objects, so comparing pointers finds the plug-in's own id
    // of p3; the keys are decimal strings, hence stoll.
    for (const auto& [id, parameter] : record->parametersByPluginId)
        if (parameter == record->parametersById.at ("p3"))
            p3Id = id;
    const auto number = std::stoll (p3Id);
    // A macro number is a signed 32-bit value, so a plug-in id outside 0 to INT32_MAX cannot be
    // written as one and the test is skipped.
    if (number > std::numeric_limits<std::int32_t>::max() || number < 0)
        GTEST_SKIP() << "parameter id " << p3Id << " does not fit a macro number";

    host.setMacros (1, kVoice, { { static_cast<std::int32_t> (number), "Decay" } });
    // The page holds only p3, reached through the plug-in's own parameter id.
    EXPECT_EQ (idsOf (host.pageParameters (1, kVoice)), (std::vector<std::string> { "p3" }));
}

struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    // Values are written with two decimals, so the expected sequence can use "value 0.25"
    // regardless of float noise.
    void parameterValueChanged (int, float value) override { events.push_back ("value " + juce::String (value, 2)); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }
    std::vector<juce::String> events;
};

TEST_F (PluginHostTest, ParameterChangeRunsInAGestureAndLogsTheReadBack)
{
    ASSERT_TRUE (load (2, fx (0), "Test Fx.vst3"));
    auto* mix = host.findPlugin (2, fx (0))->parametersById.at ("p1");
    GestureRecorder recorder;
    mix->addListener (&recorder);

    host.onParameterChanged (2, fx (0), "p1", 0.25f);
    // Removed before the recorder goes out of scope, since the parameter lives on in the host and
    // would otherwise keep a pointer to a destroyed listener.
    mix->removeListener (&recorder);

    // The change is wrapped in one begin/end gesture with a single value notification between
    // them.
    EXPECT_EQ (recorder.events, (std::vector<juce::String> { "begin", "value 0.25", "end" }));
    EXPECT_NEAR (mix->getValue(), 0.25f, 1e-6f);
    EXPECT_NEAR (host.currentValues (2, fx (0)).at ("p1"), 0.25f, 1e-6f);
    // The log line gives track, slot label, parameter id and both the requested and the read-back
    // values to four decimals.
    EXPECT_EQ (log.lines, juce::StringArray { "[RACK-37] track=2 slot=fx0 param=p1 requested=0.2500 readback=0.2500" });
}

TEST_F (PluginHostTest, ParameterChangesThatReachNoPluginChangeNothingAndLogNothing)
{
    ASSERT_TRUE (load (2, fx (0), "Test Fx.vst3"));
    const auto before = host.currentValues (2, fx (0));

    // Each of these calls fails at a different step: unknown id, an index past Test Fx's p0 to p3,
    // an empty effect slot, and a track with nothing loaded.
    host.onParameterChanged (2, fx (0), "fx.mix", 0.1f); // a default id never names a plug-in parameter
    host.onParameterChanged (2, fx (0), "p4", 0.1f);     // beyond the plug-in's parameters
    host.onParameterChanged (2, fx (1), "p0", 0.1f);     // empty slot
    host.onParameterChanged (7, kVoice, "p0", 0.1f);

    EXPECT_EQ (host.currentValues (2, fx (0)), before);
    // Nothing is logged, so the host writes its line only after a parameter has actually been
    // found and set.
    EXPECT_TRUE (log.lines.isEmpty());
}

TEST_F (PluginHostTest, SlotLabels)
{
    EXPECT_EQ (JucePluginHost::slotLabel (kVoice), "voice");
    // A voice label ignores the fx index; effect labels append their index, as in the "slot=fx0"
    // log lines.
    EXPECT_EQ (JucePluginHost::slotLabel ({ SlotKind::Voice, 3 }), "voice");
    EXPECT_EQ (JucePluginHost::slotLabel (fx (0)), "fx0");
    EXPECT_EQ (JucePluginHost::slotLabel (fx (12)), "fx12");
}

// Records are told apart by a marker descriptor; re-keying never looks inside them.
void putMarker (JucePluginHost& host, int track, const SlotRef& slot, const std::string& marker)
{
    // The record has no instance, only one descriptor whose param_id carries the marker; it is
    // written straight into the host's map.
    LoadedPlugin record;
    record.descriptors.push_back ({});
    record.descriptors.back().param_id = marker;
    // The key is track, slot kind as an int, and the fx index, with 0 for every voice, which is
    // why findPlugin ignores a voice ref's index.
    host.plugins[{ track, static_cast<int> (slot.kind), slot.kind == SlotKind::Fx ? slot.fx_index : 0 }] = std::move (record);
}

std::vector<std::string> fxMarkers (JucePluginHost& host, int track, int upTo)
{
    std::vector<std::string> markers;
    for (int i = 0; i < upTo; ++i)
    {
        const auto* record = host.findPlugin (track, fx (i));
        // "-" marks a position with no record, so gaps left by a move or remove show up in place.
        markers.push_back (record != nullptr ? record->descriptors.front().param_id : "-");
    }
    return markers;
}

TEST_F (PluginHostTest, MovingAndRemovingEffectsReKeysOnlyThatTracksEffects)
{
    struct Case
    {
        const char* what;
        int count;
        std::function<void (JucePluginHost&)> edit;
        // This can be longer than count: the move from an empty index pushes a3 one place past the
        // original end.
        std::vector<std::string> expected; // marker at positions 0..count-1 afterwards
    };
    const std::vector<Case> cases {
        { "move 0 to 2", 4, [] (JucePluginHost& h) { h.moveFx (5, 0, 2); }, { "a1", "a2", "a0", "a3" } },
        { "move 2 to 0", 3, [] (JucePluginHost& h) { h.moveFx (5, 2, 0); }, { "a2", "a0", "a1" } },
        { "move 3 to 1", 4, [] (JucePluginHost& h) { h.moveFx (5, 3, 1); }, { "a0", "a3", "a1", "a2" } },
        { "move 1 to 1", 3, [] (JucePluginHost& h) { h.moveFx (5, 1, 1); }, { "a0", "a1", "a2" } },
        { "move from an index without a record", 3, [] (JucePluginHost& h) { h.moveFx (5, 7, 0); }, { "-", "a0", "a1", "a2" } },
        { "remove 1", 3, [] (JucePluginHost& h) { h.removeFx (5, 1); }, { "a0", "a2", "-" } },
        { "remove the last", 3, [] (JucePluginHost& h) { h.removeFx (5, 2); }, { "a0", "a1", "-" } },
        { "remove the first", 3, [] (JucePluginHost& h) { h.removeFx (5, 0); }, { "a1", "a2", "-" } },
        { "remove an index without a record", 3, [] (JucePluginHost& h) { h.removeFx (5, 9); }, { "a0", "a1", "a2" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh host for each case, so no case sees records re-keyed by an earlier one.
        JucePluginHost h;
        for (int i = 0; i < c.count; ++i)
            putMarker (h, 5, fx (i), "a" + std::to_string (i));
        // The voice on the same track and effects on tracks 4 and 6 must keep their keys; they are
        // checked after each edit.
        putMarker (h, 5, kVoice, "voice5");
        putMarker (h, 4, fx (0), "b0");
        putMarker (h, 6, fx (1), "c1");

        c.edit (h);

        EXPECT_EQ (fxMarkers (h, 5, static_cast<int> (c.expected.size())), c.expected);
        EXPECT_EQ (h.findPlugin (5, kVoice)->descriptors.front().param_id, "voice5");
        EXPECT_EQ (h.findPlugin (4, fx (0))->descriptors.front().param_id, "b0");
        EXPECT_EQ (h.findPlugin (6, fx (1))->descriptors.front().param_id, "c1");
    }
}

TEST_F (PluginHostTest, MovedEffectsKeepTheirInstancesAndRemovedOnesLiveOnWhileHeld)
{
    ASSERT_TRUE (load (0, fx (0), "Test Fx.vst3"));
    ASSERT_TRUE (load (0, fx (1), "Test Fx.vst3"));
    const auto first = host.instanceFor (0, fx (0));
    const auto second = host.instanceFor (0, fx (1));

    // With two effects, moving 0 to 1 swaps them, and each keeps its own instance.
    host.moveFx (0, 0, 1);
    EXPECT_EQ (host.instanceFor (0, fx (0)), second);
    EXPECT_EQ (host.instanceFor (0, fx (1)), first);

    // Like an engine graph still holding it: removing the record only drops the host's reference.
    std::weak_ptr<juce::AudioPluginInstance> removed = first;
    host.removeFx (0, 1);
    EXPECT_FALSE (host.hasPlugin (0, fx (1)));
    // Removal drops only the host's reference; the instance lives while anyone else holds it.
    EXPECT_FALSE (removed.expired());
    EXPECT_EQ (host.instanceFor (0, fx (0)), second);
}

TEST_F (PluginHostTest, AFailedLoadKeepsThePluginAlreadyInTheSlot)
{
    ASSERT_TRUE (load (0, kVoice, "Test Synth.vst3"));
    const auto instance = host.instanceFor (0, kVoice);

    for (const auto* bundle : { "Broken.vst3", "Missing.vst3" })
    {
        SCOPED_TRACE (bundle);
        // Cleared on each pass, so each failed load must produce exactly one log line.
        log.lines.clear();
        // The outputs are given non-default contents to show that a failed load leaves them
        // untouched.
        std::string name = "kept";
        JucePluginHost::Descriptors descriptors (1);
        EXPECT_FALSE (host.loadVst3 (0, kVoice, testPlugin (bundle), name, descriptors));
        EXPECT_EQ (name, "kept");
        EXPECT_EQ (descriptors.size(), 1u);
        EXPECT_EQ (log.lines, juce::StringArray { "Vesk Rack: no VST3 types in " + testPlugin (bundle).getFullPathName() });
        EXPECT_EQ (host.instanceFor (0, kVoice), instance);
    }

    // The kept synth still produces sound for middle C in a 512-sample block.
    EXPECT_GT (loudnessOfANote (*instance, 60, 512), 0.01f) << "still playable";
}

TEST_F (PluginHostTest, ALoadReplacesThePluginInTheSlot)
{
    ASSERT_TRUE (load (0, fx (0), "Test Fx.vst3"));
    host.setMacros (0, fx (0), { { 1, "Mix" } });
    const std::weak_ptr<juce::AudioPluginInstance> old = host.instanceFor (0, fx (0));

    ASSERT_TRUE (load (0, fx (0), "Test Synth.vst3"));
    // The old instance is destroyed, so the host held its only reference.
    EXPECT_TRUE (old.expired());
    // The slot kind does not limit what loads: Test Synth goes into an effect slot with its eight
    // descriptors, and the old macros are cleared.
    EXPECT_EQ (host.descriptorsFor (0, fx (0)).size(), 8u);
    EXPECT_TRUE (host.findPlugin (0, fx (0))->macros.empty());

    // unloadAll empties the host's whole record map.
    host.unloadAll();
    EXPECT_TRUE (host.plugins.empty());
}

TEST_F (PluginHostTest, StateOperationsNeedAPluginAndAStateFile)
{
    struct Scratch
    {
        // Deleting in the destructor removes the directory even when an ASSERT leaves the test
        // early.
        ~Scratch() { dir.deleteRecursively(); }
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vesk-host-state", {});
    } scratch;
    ASSERT_TRUE (scratch.dir.createDirectory());
    const auto stateFile = scratch.dir.getChildFile ("synth.vststate");

    // With no plug-in in the slot, saving fails and creates no file.
    EXPECT_FALSE (host.saveState (0, kVoice, stateFile)) << "no plug-in";
    EXPECT_FALSE (stateFile.exists());

    ASSERT_TRUE (load (0, kVoice, "Test Synth.vst3"));
    host.onParameterChanged (0, kVoice, "p3", 0.75f);
    ASSERT_TRUE (host.saveState (0, kVoice, stateFile));
    EXPECT_GT (stateFile.getSize(), 0);

    EXPECT_FALSE (host.restoreState (1, kVoice, stateFile)) << "no plug-in";
    ASSERT_TRUE (load (1, kVoice, "Test Synth.vst3"));
    // A file that does not exist and a directory both fail to restore, and p3 keeps its default of
    // 0.3.
    for (const auto& notAStateFile : { scratch.dir.getChildFile ("missing.vststate"), scratch.dir })
        EXPECT_FALSE (host.restoreState (1, kVoice, notAStateFile)) << notAStateFile.getFullPathName();
    EXPECT_NEAR (host.currentValues (1, kVoice).at ("p3"), 0.3f, 1e-6f);

    // Only the real state file brings over the 0.75 set on track 0.
    EXPECT_TRUE (host.restoreState (1, kVoice, stateFile));
    EXPECT_NEAR (host.currentValues (1, kVoice).at ("p3"), 0.75f, 1e-6f);
}

TEST_F (PluginHostTest, LoadedPluginsRunOnStereoMainBusesOnly)
{
    ASSERT_TRUE (load (0, kVoice, "Test Synth.vst3"));
    ASSERT_TRUE (load (0, fx (0), "Test Fx.vst3"));
    for (const auto& slot : { kVoice, fx (0) })
    {
        const auto instance = host.instanceFor (0, slot);
        // The synth may have no inputs, so only an upper bound is checked here; Test Fx is checked
        // for exactly two below.
        EXPECT_LE (instance->getTotalNumInputChannels(), 2);
        EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    }
    EXPECT_EQ (host.instanceFor (0, fx (0))->getTotalNumInputChannels(), 2);
}

// In-process processors stand in for plug-ins with wide buses, which the VST3 fixtures don't have.
class LayoutProcessor : public hosttest::StubProcessor
{
public:
    LayoutProcessor (const Buses& buses, std::function<bool (const BusesLayout&)> accepts)
        : hosttest::StubProcessor ("layout", buses), accept (std::move (accepts)) {}

    // Delegates to the case's predicate, so each case decides which layouts the processor accepts.
    bool isBusesLayoutSupported (const BusesLayout& layout) const override { return accept (layout); }

private:
    std::function<bool (const BusesLayout&)> accept;
};

TEST (TrackBusLayout, WideBusesAreNarrowedToWhatTheTrackBufferServes)
{
    using Set = juce::AudioChannelSet;
    using Layout = juce::AudioProcessor::BusesLayout;
    using Buses = LayoutProcessor::Buses;
    // The predicates define what each fake processor can run: anything, only 5.1 out, only mono in
    // with stereo out, or mono or 5.1 with equal input and output.
    const auto anyLayout = [] (const Layout&) { return true; };
    const auto surroundOnly = [] (const Layout& l) { return l.getMainOutputChannelSet() == Set::create5point1(); };
    const auto monoInStereoOut = [] (const Layout& l)
    { return l.getMainInputChannelSet() == Set::mono() && l.getMainOutputChannelSet() == Set::stereo(); };
    const auto sameInAndOut = [] (const Layout& l)
    {
        return l.getMainInputChannelSet() == l.getMainOutputChannelSet()
            && (l.getMainOutputChannelSet() == Set::mono() || l.getMainOutputChannelSet() == Set::create5point1());
    };

    struct Case
    {
        const char* what;
        Buses buses;
        std::function<bool (const Layout&)> accepts;
        bool loads;
        // Only checked when the layout is accepted.
        int inputs, outputs; // channels afterwards, when it loads
    };
    // Together the cases show that stereo is taken where accepted, a side chain adds nothing to
    // the input count, mono stays mono when only mono fits, and a processor that runs only in 5.1
    // is refused.
    const std::vector<Case> cases {
        { "5.1 effect that also runs in stereo",
          Buses().withInput ("In", Set::create5point1()).withOutput ("Out", Set::create5point1()), anyLayout, true, 2, 2 },
        { "5.1 instrument that also runs in stereo", Buses().withOutput ("Out", Set::create5point1()), anyLayout, true, 0, 2 },
        { "effect with a side chain",
          Buses().withInput ("In", Set::stereo()).withInput ("Side", Set::stereo()).withOutput ("Out", Set::stereo()),
          anyLayout, true, 2, 2 },
        { "mono in, stereo out only",
          Buses().withInput ("In", Set::create5point1()).withOutput ("Out", Set::create5point1()), monoInStereoOut, true, 1, 2 },
        { "mono in and out only, kept as it is",
          Buses().withInput ("In", Set::mono()).withOutput ("Out", Set::mono()), sameInAndOut, true, 1, 1 },
        { "5.1 and nothing else", Buses().withInput ("In", Set::create5point1()).withOutput ("Out", Set::create5point1()),
          surroundOnly, false, 0, 0 },
        { "5.1 instrument and nothing else", Buses().withOutput ("Out", Set::create5point1()), surroundOnly, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LayoutProcessor processor (c.buses, c.accepts);
        // Returns whether a layout the track buffer can serve was accepted.
        EXPECT_EQ (JucePluginHost::applyTrackBusLayout (processor), c.loads);
        if (c.loads)
        {
            EXPECT_EQ (processor.getTotalNumInputChannels(), c.inputs);
            EXPECT_EQ (processor.getTotalNumOutputChannels(), c.outputs);
        }
    }
}

TEST_F (PluginHostTest, PreparingAgainReachesThePluginAtTheDevicesRateAndBlockSize)
{
    ASSERT_TRUE (load (0, kVoice, "Test Synth.vst3"));
    const auto synth = host.instanceFor (0, kVoice);
    // Test Synth writes its prepared rate and block size into its state, which is how the test
    // sees them; after loading they are 44100 and 512.
    auto state = hosttest::pluginStateXml (*synth);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getDoubleAttribute ("sampleRate"), 44100.0);
    EXPECT_EQ (state->getIntAttribute ("blockSize"), 512);

    // Preparing again with the device's figures must reach the plug-in, as the state read back
    // next shows.
    JucePluginHost::prepareInstance (*synth, 48000.0, 1024);

    state = hosttest::pluginStateXml (*synth);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getDoubleAttribute ("sampleRate"), 48000.0);
    EXPECT_EQ (state->getIntAttribute ("blockSize"), 1024);

    // A note still sounds in a 1024-sample block, the new block size.
    EXPECT_GT (loudnessOfANote (*synth, 69, 1024), 0.01f) << "it still plays a block of the new size";
}
} // namespace
