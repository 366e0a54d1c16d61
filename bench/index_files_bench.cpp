// The two index files of generated libraries: reading and writing each, and the refresh tool's
// whole --assets-only run that builds, writes and reads them back. Beside the times: the memory
// a read or write takes at its peak and what the cards read hold (every allocation of this program
// is counted), and the longest the tool's progress line stands still.
#include "bench/GeneratedLibrary.h"
#include "bench/ShortRun.h"
#include "library/IndexBuilder.h"
#include "library/IndexFiles.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

extern char** environ;

namespace
{
// Allocations are counted only while a measurement runs, so that the timed loops run as usual.
std::atomic<bool> counting { false };
std::atomic<std::int64_t> liveBytes { 0 };
std::atomic<std::int64_t> peakBytes { 0 };

void* allocate (std::size_t size)
{
    void* block = std::malloc (size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();

    if (counting.load (std::memory_order_relaxed))
    {
        const auto bytes = static_cast<std::int64_t> (malloc_usable_size (block));
        const auto live = liveBytes.fetch_add (bytes, std::memory_order_relaxed) + bytes;
        auto peak = peakBytes.load (std::memory_order_relaxed);
        while (live > peak && ! peakBytes.compare_exchange_weak (peak, live, std::memory_order_relaxed))
        {
        }
    }
    return block;
}

void release (void* block) noexcept
{
    if (block == nullptr)
        return;
    if (counting.load (std::memory_order_relaxed))
        liveBytes.fetch_sub (static_cast<std::int64_t> (malloc_usable_size (block)), std::memory_order_relaxed);
    std::free (block);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* block) noexcept { release (block); }
void operator delete[] (void* block) noexcept { release (block); }
void operator delete (void* block, std::size_t) noexcept { release (block); }
void operator delete[] (void* block, std::size_t) noexcept { release (block); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}

namespace
{
using namespace vesk::library;
using bench::libraryOf;

constexpr double megabyte = 1e6;

/** The cards the refresh tool writes for a generated library of `presetCount` presets. */
const std::vector<BrowserCard>& browserCardsOf (int presetCount)
{
    static std::map<int, std::vector<BrowserCard>> cards;
    auto& built = cards[presetCount];
    if (built.empty())
        built = buildBrowserIndex (LibraryLayout (libraryOf (presetCount).root)).cards;
    return built;
}

/** `count` plug-in cards like the index builder makes from presets and the registry. */
const std::vector<PluginCard>& pluginCardsOf (int count)
{
    static std::map<int, std::vector<PluginCard>> cards;
    auto& made = cards[count];
    for (int i = static_cast<int> (made.size()); i < count; ++i)
    {
        PluginCard card;
        card.vendor = "Vendor " + std::to_string (i / 5);
        card.product = "Product " + std::to_string (i) + " v" + std::to_string (i % 3 + 1);
        card.pluginId = "vendor-" + std::to_string (i / 5) + "__product-" + std::to_string (i) + "-v" + std::to_string (i % 3 + 1);
        card.type = i % 4 == 0 ? "fx" : "instrument";
        card.imageRef = "assets/plugins/" + std::to_string (i) + ".png";
        card.presetCount = i % 200;
        card.categories = { "Category " + std::to_string (i % 12), "Category " + std::to_string (i % 7) };
        card.source = "both";
        card.path = "/usr/lib/vst3/" + std::to_string (i) + ".vst3";
        card.format = "vst3";
        card.uniqueId = std::to_string (i);
        made.push_back (std::move (card));
    }
    return made;
}

/** Where the plug-in index benchmarks keep their files, apart from the generated library. */
LibraryLayout pluginIndexLibrary (int count)
{
    const LibraryLayout layout (libraryOf (count).root / "plugin-index-bench");
    ensureLibraryDirectories (layout.root);
    return layout;
}

/** Does `action` once more, outside the timing, and reports in MB the most it held at once and
    what it still holds when it returns (the cards a read made). */
template <typename Action>
void reportMemory (benchmark::State& state, Action action)
{
    liveBytes = 0;
    peakBytes = 0;
    counting = true;
    const auto result = action();
    counting = false;
    const auto held = static_cast<double> (liveBytes.load());
    const auto peak = static_cast<double> (peakBytes.load());
    benchmark::DoNotOptimize (result);

    state.counters["peak_MB"] = peak / megabyte;
    if (held > 0)
    {
        state.counters["cards_MB"] = held / megabyte;
        state.counters["peak_per_cards"] = peak / held;
    }
}

/** Reads the index file of `cards`, written first, with `read`. */
template <typename Card, typename Write, typename Read>
void measureReading (benchmark::State& state, const LibraryLayout& layout, const std::vector<Card>& cards, Write write, Read read)
{
    if (! write (cards, layout))
        state.SkipWithError ("cannot write the index");

    for (auto _ : state)
    {
        const auto readBack = read (layout);
        if (readBack.size() != cards.size())
            state.SkipWithError ("the index did not read back");
        benchmark::DoNotOptimize (readBack.data());
    }

    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (cards.size()));
    reportMemory (state, [&] { return read (layout); });
}

/** Writes the index file of `cards` with `write`. */
template <typename Card, typename Write>
void measureWriting (benchmark::State& state, const LibraryLayout& layout, const std::vector<Card>& cards, Write write)
{
    for (auto _ : state)
        if (! write (cards, layout))
            state.SkipWithError ("cannot write the index");

    state.SetItemsProcessed (state.iterations() * static_cast<std::int64_t> (cards.size()));
    reportMemory (state, [&] { return write (cards, layout); });
}

void BM_ReadBrowserIndex (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    measureReading (state, LibraryLayout (libraryOf (count).root), browserCardsOf (count), writeBrowserIndex, readBrowserIndex);
}

void BM_WriteBrowserIndex (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    measureWriting (state, LibraryLayout (libraryOf (count).root), browserCardsOf (count), writeBrowserIndex);
}

void BM_ReadPluginIndex (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    measureReading (state, pluginIndexLibrary (count), pluginCardsOf (count), writePluginIndex, readPluginIndex);
}

void BM_WritePluginIndex (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    measureWriting (state, pluginIndexLibrary (count), pluginCardsOf (count), writePluginIndex);
}

/** One run of the refresh tool: whether it succeeded, and the longest time between two of its
    output lines (or between the last and its end). */
struct ToolRun
{
    bool succeeded = false;
    double longestStallMs = 0;
};

ToolRun runRefreshTool (const std::filesystem::path& root)
{
    int output[2];
    if (::pipe (output) != 0)
        return {};

    // No artwork folders: the environment names none.
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string entry (*variable);
        if (entry.rfind ("PUBLIC=", 0) != 0 && entry.rfind ("USERPROFILE=", 0) != 0)
            variables.push_back (entry);
    }
    std::vector<char*> environment;
    for (auto& entry : variables)
        environment.push_back (entry.data());
    environment.push_back (nullptr);

    std::string tool = VESK_REFRESH_TOOL;
    auto rootText = root.string();
    std::string assetsOnly = "--assets-only";
    char* arguments[] = { tool.data(), rootText.data(), assetsOnly.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose (&actions, output[0]);
    pid_t child = -1;
    const auto started = std::chrono::steady_clock::now();
    const bool spawned = ::posix_spawn (&child, tool.c_str(), &actions, nullptr, arguments, environment.data()) == 0;
    posix_spawn_file_actions_destroy (&actions);
    ::close (output[1]);

    ToolRun run;
    auto last = started;
    char chunk[4096];
    for (ssize_t got; spawned && (got = ::read (output[0], chunk, sizeof chunk)) > 0;)
    {
        const auto now = std::chrono::steady_clock::now();
        if (std::count (chunk, chunk + got, '\n') > 0)
        {
            run.longestStallMs = std::max (run.longestStallMs, std::chrono::duration<double, std::milli> (now - last).count());
            last = now;
        }
    }
    ::close (output[0]);

    int status = 0;
    if (spawned && ::waitpid (child, &status, 0) == child)
    {
        const auto ended = std::chrono::steady_clock::now();
        run.longestStallMs = std::max (run.longestStallMs, std::chrono::duration<double, std::milli> (ended - last).count());
        run.succeeded = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
    return run;
}

void BM_RefreshAssetsOnly (benchmark::State& state)
{
    const auto& library = libraryOf (static_cast<int> (state.range (0)));

    double longestStallMs = 0;
    for (auto _ : state)
    {
        const auto run = runRefreshTool (library.root);
        if (! run.succeeded)
            state.SkipWithError ("the refresh failed");
        longestStallMs = std::max (longestStallMs, run.longestStallMs);
    }
    state.counters["longest_stall_ms"] = longestStallMs;
}
} // namespace

BENCHMARK (BM_ReadBrowserIndex)->Apply (bench::presetCounts)->MinTime (vesk::bench::minTime (3.0))->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_WriteBrowserIndex)->Apply (bench::presetCounts)->MinTime (vesk::bench::minTime (3.0))->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_ReadPluginIndex)->Apply (bench::presetCounts)->MinTime (vesk::bench::minTime (3.0))->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_WritePluginIndex)->Apply (bench::presetCounts)->MinTime (vesk::bench::minTime (3.0))->Unit (benchmark::kMillisecond)->UseRealTime();

// A warm-up run first: the first walk of a fresh folder also pays for filling the kernel caches.
BENCHMARK (BM_RefreshAssetsOnly)
    ->Apply (bench::presetCounts)
    ->MinWarmUpTime (vesk::bench::minWarmUpTime (1.0))
    ->MinTime (vesk::bench::minTime (5.0))
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

int main (int argc, char** argv)
{
    return vesk::bench::runBenchmarks (argc, argv);
}
