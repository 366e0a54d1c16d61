// vesk-refresh ROOT [--assets-only]: rebuilds the library's plug-in registry, artwork and
// indexes. The application runs it as a child process and reads its output (see RefreshOutput).
// During a scan the tool also runs itself as `vesk-refresh --probe-vst3 BUNDLE`, one process per
// plug-in bundle (see Vst3Probe); that call is its own business and stays out of the usage text.
#include "tools/vesk-refresh/LibraryRefresh.h"
#include "tools/vesk-refresh/RefreshOutput.h"
#include "tools/vesk-refresh/Vst3Probe.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>

namespace
{
constexpr int usageExitCode = 2;

bool isProbeCall (int argc, char* argv[])
{
    return argc == 3 && std::strcmp (argv[1], vesk::refresh::vst3ProbeArgument) == 0
        && vesk::refresh::isProbeableBundle (argv[2]);
}

bool validArguments (int argc, char* argv[])
{
    if (argc < 2 || argc > 3 || argv[1][0] == '\0')
        return false;
    return argc == 2 || std::strcmp (argv[2], "--assets-only") == 0;
}
} // namespace

int main (int argc, char* argv[])
{
    if (isProbeCall (argc, argv))
        return vesk::refresh::runVst3Probe (argv[2]);

    if (! validArguments (argc, argv))
    {
        std::fputs ("Usage: vesk-refresh LIBRARY_ROOT [--assets-only]\n", stderr);
        return usageExitCode;
    }

    vesk::refresh::RefreshOutput output (stdout);

    // The plug-in format and image classes expect JUCE to be set up on this thread.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return vesk::refresh::runRefresh (argv[1], argc == 3, output);
}
