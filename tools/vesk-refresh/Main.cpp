// vesk-refresh ROOT [--assets-only]: rebuilds the library's plug-in registry, artwork and
// indexes. The application runs it as a child process and reads its output (see RefreshOutput).
#include "tools/vesk-refresh/LibraryRefresh.h"
#include "tools/vesk-refresh/RefreshOutput.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
constexpr int usageExitCode = 2;

bool validArguments (int argc, char* argv[])
{
    if (argc < 2 || argc > 3 || argv[1][0] == '\0')
        return false;
    return argc == 2 || std::strcmp (argv[2], "--assets-only") == 0;
}
} // namespace

int main (int argc, char* argv[])
{
    if (! validArguments (argc, argv))
    {
        std::fputs ("Usage: vesk-refresh LIBRARY_ROOT [--assets-only]\n", stderr);
        return usageExitCode;
    }

    // The protocol goes through its own copy of standard output, so that silencing plug-ins
    // during the scan (which points descriptor 1 elsewhere) cannot swallow it.
    const int protocolDescriptor = ::dup (STDOUT_FILENO);
    std::FILE* protocol = protocolDescriptor >= 0 ? ::fdopen (protocolDescriptor, "w") : nullptr;
    vesk::refresh::RefreshOutput output (protocol != nullptr ? protocol : stdout);

    // VST3 hosting needs JUCE's message manager on this thread.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return vesk::refresh::runRefresh (argv[1], argc == 3, output);
}
