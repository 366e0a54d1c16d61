// The audio callback's slowest block over a minute of play, against its median block. The rack: 16
// tracks of Test Synth + 2 x Test Fx, each synth holding a note. A device-like thread calls the master
// every 512 samples at 48 kHz while the message thread rebuilds and publishes the graph every 100 ms,
// each time bypassing or un-bypassing one track's second effect, so half the swaps prepare an instance.
// A short run (VESK_BENCH_SHORT) plays three seconds and swaps every 10 ms: its figures mean nothing,
// but a callback that reads a graph already freed crashes it nearly every time.
#include "bench/ShortRun.h"
#include "bench/TestPluginRack.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;
const auto kPlayTime = std::chrono::seconds (vesk::bench::shortRun() ? 3 : 60);
const auto kSwapInterval = std::chrono::milliseconds (vesk::bench::shortRun() ? 10 : 100);

/** Calls the master every block's worth of time, on a realtime thread when the system grants one, and
    keeps how long each call took. */
class PacedCallbackThread : public juce::Thread
{
public:
    explicit PacedCallbackThread (vesk::host::MasterProcessor& m) : juce::Thread ("paced callback"), master (m)
    {
        // Room for the whole play time and more, so the thread never allocates while it measures.
        blockMicros.reserve ((size_t) (std::chrono::duration<double> (kPlayTime).count() * kRate / kBlock) * 2);
    }

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (kBlock / kRate));
        auto next = Clock::now();
        while (! threadShouldExit() && blockMicros.size() < blockMicros.capacity())
        {
            next += period;
            std::this_thread::sleep_until (next);
            const auto start = Clock::now();
            master.processBlock (buffer, midi);
            blockMicros.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
        }
    }

    vesk::host::MasterProcessor& master;
    std::vector<double> blockMicros;
};

double percentile (std::vector<double> values, double fraction)
{
    const auto index = (size_t) (fraction * (double) (values.size() - 1));
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) index, values.end());
    return values[index];
}

void BM_WorstBlockWithGraphSwapsEvery100ms (benchmark::State& state)
{
    vesk::bench::TestPluginRack rig (kRate, kBlock);
    PacedCallbackThread callback (*rig.engine.master);
    int swaps = 0;

    for (auto _ : state)
    {
        const auto realtime = callback.startRealtimeThread ({ 8 });
        if (! realtime)
            callback.startThread (juce::Thread::Priority::highest);
        state.counters["realtime"] = realtime ? 1.0 : 0.0;

        const auto end = Clock::now() + kPlayTime;
        for (auto next = Clock::now() + kSwapInterval; next < end; next += kSwapInterval)
        {
            std::this_thread::sleep_until (next);
            auto& effect = rig.rack.track (swaps % vesk::core::kTrackCount).fx[1];
            effect.bypassed = ! effect.bypassed;
            rig.engine.rebuildGraph (rig.host, rig.rack);
            ++swaps;
        }
        callback.stopThread (2000);
    }

    const auto& blocks = callback.blockMicros;
    const auto median = percentile (blocks, 0.5);
    const auto worst = *std::max_element (blocks.begin(), blocks.end());
    state.counters["blocks"] = (double) blocks.size();
    state.counters["swaps"] = swaps;
    state.counters["median_us"] = median;
    state.counters["p99_us"] = percentile (blocks, 0.99);
    state.counters["worst_us"] = worst;
    state.counters["worst_over_median"] = worst / median;
}

BENCHMARK (BM_WorstBlockWithGraphSwapsEvery100ms)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return vesk::bench::runBenchmarks (argc, argv);
}
