#include "app/vesk-rack-app/host/JackLibrary.h"

#include <dlfcn.h>
#include <signal.h>

namespace vesk::host
{
namespace
{
void quiet (const char*) {}

template <typename Function>
bool lookUp (void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function> (::dlsym (library, name));
    return function != nullptr;
}

JackLibrary* open()
{
    void* library = ::dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;

    static JackLibrary jack;
    const auto complete = lookUp (library, "jack_client_open", jack.client_open)
                       && lookUp (library, "jack_client_close", jack.client_close)
                       && lookUp (library, "jack_activate", jack.activate)
                       && lookUp (library, "jack_deactivate", jack.deactivate)
                       && lookUp (library, "jack_get_sample_rate", jack.get_sample_rate)
                       && lookUp (library, "jack_get_buffer_size", jack.get_buffer_size)
                       && lookUp (library, "jack_set_process_callback", jack.set_process_callback)
                       && lookUp (library, "jack_set_buffer_size_callback", jack.set_buffer_size_callback)
                       && lookUp (library, "jack_set_port_connect_callback", jack.set_port_connect_callback)
                       && lookUp (library, "jack_on_shutdown", jack.on_shutdown)
                       && lookUp (library, "jack_on_info_shutdown", jack.on_info_shutdown)
                       && lookUp (library, "jack_port_register", jack.port_register)
                       && lookUp (library, "jack_port_unregister", jack.port_unregister)
                       && lookUp (library, "jack_port_get_buffer", jack.port_get_buffer)
                       && lookUp (library, "jack_port_name", jack.port_name)
                       && lookUp (library, "jack_port_flags", jack.port_flags)
                       && lookUp (library, "jack_port_by_name", jack.port_by_name)
                       && lookUp (library, "jack_port_get_all_connections", jack.port_get_all_connections)
                       && lookUp (library, "jack_port_get_latency_range", jack.port_get_latency_range)
                       && lookUp (library, "jack_port_disconnect", jack.port_disconnect)
                       && lookUp (library, "jack_get_ports", jack.get_ports)
                       && lookUp (library, "jack_connect", jack.connect)
                       && lookUp (library, "jack_free", jack.free)
                       && lookUp (library, "jack_set_error_function", jack.set_error_function)
                       && lookUp (library, "jack_set_info_function", jack.set_info_function);
    if (! complete)
        return nullptr;

    // libjack prints every failed attempt to reach a server; the device says what matters itself, and
    // while a server is away the engine tries once a second.
    jack.set_error_function (quiet);
    jack.set_info_function (quiet);

    // jackd's libjack writes to its server's socket without guarding against a server that has just gone:
    // the write would raise SIGPIPE and end the program. With it ignored, the call fails, and the shutdown
    // notice follows. A handler someone else installed is left alone.
    struct sigaction current {};
    if (::sigaction (SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal (SIGPIPE, SIG_IGN);
    return &jack;
}
} // namespace

const JackLibrary* JackLibrary::get()
{
    static const JackLibrary* const library = open();
    return library;
}
} // namespace vesk::host
