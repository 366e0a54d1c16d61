// A VST3 module that aborts as soon as a host enters it. It talks first, so a test can see that a
// module's own output never reaches the refresh tool's output.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__ ((visibility ("default"))) bool ModuleEntry (void*)
{
    std::puts ("Crashing module on standard output");
    std::fputs ("Crashing module on standard error\n", stderr);
    std::fflush (stdout);
    std::abort();
}

extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory()
{
    std::abort();
}
