/*
 * Renders a sample perform screen into two PNG files for inspection, with no pixel assertions.
 * sampleRack fills a handful of tracks with cases worth seeing: an effect chain with a selected
 * slot, a muted track, non-ASCII names, an audio-input track, a name too long for its card, and
 * voices given only a name. The test shows the rack twice through the shared perform fixture. The
 * first time an effect is selected, and the second time the audio-input track is selected.
 */
#include "app/vesk-rack-app/views/AppLookAndFeel.h"
#include "app/vesk-rack-app/views/PerformView.h"

#include "tests/views/PerformFixture.h"
#include "tests/views/RenderPng.h"

#include <gtest/gtest.h>

// Paints the perform screen of a small rack into build/perform-view.png (and the live-input track into
// perform-view-live-input.png), so the screen can be looked at without running the application.

namespace
{
using namespace performtest;

vesk::core::Rack sampleRack()
{
    vesk::core::Rack rack;
    auto& juno = rack.track (0);
    juno.voice = voice ("Juno-60", "Warm Pad");
    juno.fx = { effect ("Tape Delay"), effect ("Plate Reverb", true), effect ("Chorus") };
    // Track 0's first effect is its selected slot, matching the fxSelected state shown later.
    juno.selected_slot = { vesk::core::SlotKind::Fx, 0 };

    rack.track (1).voice = voice ("Bass Station", "Sub Growl");
    rack.track (1).muted = true;
    rack.track (2).voice = voice ("Prophet Lead", u8"Caf\u00e9 Brass \u2605");
    rack.track (3).voice = voice ("Audio input", "1/2", vesk::core::TargetType::AudioInput);
    rack.track (5).voice = voice ("Drum Machine with a name far too long for its card", "Kit 808");
    rack.track (9).voice = voice ("Strings");
    rack.track (12).voice = voice ("Pluck", "Glass");
    return rack;
}
} // namespace

TEST (PerformViewRender, PaintsTheSampleRackIntoAPng)
{
    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    {
        PerformView view;
        // 1022 px is the 1100 px window less the 78 px rail.
        view.setBounds (0, 0, 1022, 680);
        view.setVisible (true);
        view.setStatusSources ([] { return 0.234; }, [] { return true; }, [] { return 122.5; });
        // Calling the timer callback directly pulls the three status values once, without waiting
        // for the timer.
        view.statusBar.timerCallback();

        Shown s;
        s.setName = "Friday Rehearsal";
        s.slotTitle = "Tape Delay";
        s.fxSelected = true;
        s.voiceParams = descriptors ({ "Cutoff", "Resonance", "Attack", "Decay", "Sustain", "Release", "Drive",
                                       "Detune", "Volume", "Pan" });
        s.fxParams = descriptors ({ "Gain", "Mix", "Trim" });
        s.fxName = "Tape Delay";
        show (view, sampleRack(), s);

        saveRenderPng (view, "perform-view.png");

        // The same screen with the live-input track selected: both sections show their hints.
        Shown live;
        live.setName = s.setName;
        live.selectedTrack = 3;
        live.slotTitle = "Audio input 1/2";
        live.slotHasInstance = false;
        live.hasFx = false;
        show (view, sampleRack(), live);
        saveRenderPng (view, "perform-view-live-input.png");
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
