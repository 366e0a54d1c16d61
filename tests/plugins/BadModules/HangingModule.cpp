// A VST3 module whose entry never returns: the host that loads it waits for ever.
#include <cstdio>
#include <unistd.h>

extern "C" __attribute__ ((visibility ("default"))) bool ModuleEntry (void*)
{
    std::puts ("Hanging module on standard output");
    std::fflush (stdout);
    for (;;)
        ::pause();
}

extern "C" __attribute__ ((visibility ("default"))) void* GetPluginFactory()
{
    return nullptr;
}
