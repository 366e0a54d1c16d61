#pragma once

// A benchmark program runs for a moment only when VESK_BENCH_SHORT is set (to anything but "0"). CTest
// runs every program so, which catches a benchmark that no longer runs to the end; its figures then
// mean nothing. `make bench` runs them at full length.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vesk::bench
{
inline bool shortRun()
{
    static const bool isShort = [] {
        const char* value = std::getenv ("VESK_BENCH_SHORT");
        return value != nullptr && *value != '\0' && std::strcmp (value, "0") != 0;
    }();
    return isShort;
}

// A benchmark's own minimum time and warm-up override the command line's, so they are cut here.
inline double minTime (double seconds) { return shortRun() ? 0.01 : seconds; }
inline double minWarmUpTime (double seconds) { return shortRun() ? 0.0 : seconds; }

/** benchmark::Initialize, with a minimum time of a moment for every benchmark in a short run (flags given
    on the command line still win). False when an argument is not one of Google Benchmark's. */
inline bool initialise (int argc, char** argv)
{
    // Kept for the program's life, as argv is.
    static char shortTime[] = "--benchmark_min_time=0.01";
    static std::vector<char*> arguments;
    arguments.assign (argv, argv + argc);
    if (shortRun())
        arguments.insert (arguments.begin() + 1, shortTime);
    arguments.push_back (nullptr);

    auto count = (int) arguments.size() - 1;
    benchmark::Initialize (&count, arguments.data());
    return ! benchmark::ReportUnrecognizedArguments (count, arguments.data());
}

/** Google Benchmark's main, with the short run. */
inline int runBenchmarks (int argc, char** argv)
{
    if (! initialise (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace vesk::bench
