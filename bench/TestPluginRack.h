#pragma once

// The rack the host benchmarks play: 16 tracks of Test Synth + 2 x Test Fx loaded through the plug-in
// host, an engine whose master is prepared at the given figures and plays them, and each synth
// holding a note so every chain does real work.
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"

#include <memory>
#include <string>

namespace vesk::bench
{
/** Rebuilds log a line each; the benchmarks measure the audio work, not the terminal. */
struct SilentLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

struct TestPluginRack
{
    TestPluginRack (double rate, int block)
    {
        juce::Logger::setCurrentLogger (&logger);
        const auto plugins = juce::File (VESK_TEST_PLUGIN_DIR);
        for (int t = 0; t < vesk::core::kTrackCount; ++t)
        {
            std::string name;
            JucePluginHost::Descriptors descriptors;
            auto& track = rack.track (t);
            host.loadVst3 (t, { vesk::core::SlotKind::Voice, 0 }, plugins.getChildFile ("Test Synth.vst3"), name, descriptors);
            track.voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
            for (int i = 0; i < 2; ++i)
            {
                host.loadVst3 (t, { vesk::core::SlotKind::Fx, i }, plugins.getChildFile ("Test Fx.vst3"), name, descriptors);
                track.fx.emplace_back().kind = vesk::core::SlotKind::Fx;
            }
        }

        engine.master = std::make_unique<vesk::host::MasterProcessor>();
        engine.master->prepareToPlay (rate, block);
        engine.rebuildGraph (host, rack);

        // One held note per synth, given straight to each voice.
        juce::AudioBuffer<float> scratch (2, block);
        for (int t = 0; t < vesk::core::kTrackCount; ++t)
        {
            juce::MidiBuffer note;
            note.addEvent (juce::MidiMessage::noteOn (1, 48 + t, (juce::uint8) 90), 0);
            engine.current->routes[(size_t) t].chain.front()->processBlock (scratch, note);
        }
    }

    ~TestPluginRack() { juce::Logger::setCurrentLogger (nullptr); }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    SilentLogger logger;
    JucePluginHost host;
    vesk::core::Rack rack;
    JuceAudioEngine engine;
};
} // namespace vesk::bench
