// What the master processor costs on top of the plug-ins it plays, what a callback longer than the
// prepared block costs against the same audio in callbacks of the prepared size, and what a graph
// rebuild costs when every instance is already playing. The rack: 16 tracks of Test Synth + 2 x Test Fx,
// each synth holding a note so every chain does real work.
#include "bench/ShortRun.h"
#include "bench/TestPluginRack.h"

#include <benchmark/benchmark.h>

#include <chrono>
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

/** The graph's instances, one after another on one buffer per track, with nothing around them. */
struct BareChains
{
    BareChains()
    {
        for (auto& b : buffers)
            b.setSize (2, kBlock);
    }

    void play()
    {
        const auto& graph = *rig().engine.current;
        for (size_t t = 0; t < graph.routes.size(); ++t)
        {
            buffers[t].clear();
            for (auto& instance : graph.routes[t].chain)
                instance->processBlock (buffers[t], midi);
            benchmark::DoNotOptimize (buffers[t].getReadPointer (0));
        }
    }

    juce::AudioBuffer<float> buffers[vesk::core::kTrackCount];
    juce::MidiBuffer midi;
};

void BM_ChainsWithoutMaster (benchmark::State& state)
{
    BareChains chains;
    for (auto _ : state)
        chains.play();
    state.SetItemsProcessed (state.iterations() * kBlock);
}

using Clock = std::chrono::steady_clock;

double microseconds (Clock::duration d)
{
    return std::chrono::duration<double, std::micro> (d).count();
}

// The master's overhead as a ratio: a master callback and the bare chains run in turn, each timed on
// its own, so a change in a shared machine's speed touches both alike (the two benchmarks above run
// seconds apart).
void BM_MasterOverChains (benchmark::State& state)
{
    auto& master = *rig().engine.master;
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    BareChains chains;
    Clock::duration withMaster {}, bare {};
    for (auto _ : state)
    {
        const auto start = Clock::now();
        master.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        const auto middle = Clock::now();
        chains.play();
        const auto end = Clock::now();
        withMaster += middle - start;
        bare += end - middle;
    }
    const auto iterations = (double) state.iterations();
    state.counters["master_us"] = microseconds (withMaster) / iterations;
    state.counters["chains_us"] = microseconds (bare) / iterations;
    state.counters["master_over_chains"] = (double) withMaster.count() / (double) bare.count();
}

// A 2048-sample callback on a master prepared for 512 samples plays as four 512-sample pieces. The two
// ways run in turn and each is timed on its own, so a change in the machine's speed touches both alike.
void BM_SplitCallbackAgainstFourCallbacks (benchmark::State& state)
{
    constexpr int kPieces = 4;
    auto& master = *rig().engine.master;
    juce::AudioBuffer<float> longBuffer (2, kPieces * kBlock), shortBuffer (2, kBlock);
    juce::MidiBuffer midi;
    Clock::duration split {}, separate {};
    for (auto _ : state)
    {
        const auto start = Clock::now();
        master.processBlock (longBuffer, midi);
        const auto middle = Clock::now();
        for (int i = 0; i < kPieces; ++i)
            master.processBlock (shortBuffer, midi);
        const auto end = Clock::now();
        split += middle - start;
        separate += end - middle;
        benchmark::DoNotOptimize (longBuffer.getReadPointer (0));
        benchmark::DoNotOptimize (shortBuffer.getReadPointer (0));
    }
    const auto iterations = (double) state.iterations();
    state.counters["split_us"] = microseconds (split) / iterations;
    state.counters["four_callbacks_us"] = microseconds (separate) / iterations;
    state.counters["split_over_four"] = (double) split.count() / (double) separate.count();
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
BENCHMARK (BM_MasterOverChains)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SplitCallbackAgainstFourCallbacks)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RebuildAndPublish)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    return vesk::bench::runBenchmarks (argc, argv);
}
