// What the master processor costs on top of the plug-ins it plays, and what a graph rebuild costs when
// every instance is already playing. The rack: 16 tracks of Test Synth + 2 x Test Fx, each synth holding
// a note so every chain does real work.
#include "bench/TestPluginRack.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 44100.0;

using Rig = vesk::bench::TestPluginRack;

Rig& rig()
{
    static Rig instance (kRate, kBlock);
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
