// What the master processor costs on top of the plug-ins it plays, and what a graph rebuild costs when
// every instance is already playing. The rack: 16 tracks of Test Synth + 2 x Test Fx, each synth holding
// a note so every chain does real work.
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 44100.0;

/** Rebuilds log a line each; the bench measures the rebuild, not the terminal. */
struct SilentLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

struct Rig
{
    Rig()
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
        engine.master->prepareToPlay (kRate, kBlock);
        engine.rebuildGraph (host, rack);

        // One held note per synth, given straight to each voice.
        juce::AudioBuffer<float> scratch (2, kBlock);
        for (auto& route : engine.current->routes)
        {
            juce::MidiBuffer note;
            note.addEvent (juce::MidiMessage::noteOn (1, 48 + (int) (&route - engine.current->routes.data()), (juce::uint8) 90), 0);
            route.chain.front()->processBlock (scratch, note);
        }
    }

    ~Rig() { juce::Logger::setCurrentLogger (nullptr); }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    SilentLogger logger;
    JucePluginHost host;
    vesk::core::Rack rack;
    JuceAudioEngine engine;
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

void BM_MasterProcessBlock (benchmark::State& state)
{
    auto& master = *rig().engine.master;
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        master.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
}

// The same instances, one after another on one buffer per track, with nothing around them.
void BM_ChainsWithoutMaster (benchmark::State& state)
{
    auto& graph = *rig().engine.current;
    juce::AudioBuffer<float> buffers[vesk::core::kTrackCount];
    for (auto& b : buffers)
        b.setSize (2, kBlock);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (size_t t = 0; t < graph.routes.size(); ++t)
        {
            buffers[t].clear();
            for (auto& instance : graph.routes[t].chain)
                instance->processBlock (buffers[t], midi);
            benchmark::DoNotOptimize (buffers[t].getReadPointer (0));
        }
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
}

void BM_RebuildAndPublish (benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
    {
        r.engine.rebuildGraph (r.host, r.rack);
        // An audio thread would have moved on by two callbacks: the graph just retired is freed at the
        // next publish, as it would be in the running program.
        r.engine.master->callbackCount.fetch_add (2);
    }
    state.counters["retired"] = (double) r.engine.retired.size();
}

BENCHMARK (BM_MasterProcessBlock)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ChainsWithoutMaster)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RebuildAndPublish)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
