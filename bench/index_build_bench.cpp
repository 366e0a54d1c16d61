// Index building over generated libraries: the time should grow linearly with the preset count
// (templates read once per build, keyed look-ups for every de-duplication).
#include "bench/GeneratedLibrary.h"
#include "bench/ShortRun.h"
#include "library/IndexBuilder.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace vesk::library;
using bench::libraryOf;
using bench::pluginCount;

void BM_BuildBrowserIndex (benchmark::State& state)
{
    const auto presetCount = static_cast<int> (state.range (0));
    const LibraryLayout layout (libraryOf (presetCount).root);

    for (auto _ : state)
    {
        auto index = buildBrowserIndex (layout);
        if (static_cast<int> (index.cards.size()) != presetCount || index.plugins.size() != pluginCount)
            state.SkipWithError ("the generated library did not index as expected");
        benchmark::DoNotOptimize (index);
    }

    state.SetItemsProcessed (state.iterations() * presetCount);
}
} // namespace

// A warm-up build first: the first walk of a fresh folder also pays for filling the kernel caches.
BENCHMARK (BM_BuildBrowserIndex)
    ->Apply (bench::presetCounts)
    ->MinWarmUpTime (vesk::bench::minWarmUpTime (1.0))
    ->MinTime (vesk::bench::minTime (3.0))
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

int main (int argc, char** argv)
{
    return vesk::bench::runBenchmarks (argc, argv);
}
