#pragma once

#include <jack/jack.h>

namespace vesk::host
{
/** The libjack calls the JACK device makes, looked up when first needed. libjack is opened at run time,
    so the program starts, and plays through ALSA, on a machine without JACK; PipeWire's libjack, found
    first through LD_LIBRARY_PATH, serves the same way. */
struct JackLibrary
{
    /** The library, or null when no libjack is installed or one of these calls is missing from it. Loaded
        once and never unloaded: libjack keeps threads of its own. Any thread. */
    static const JackLibrary* get();

    decltype (&::jack_client_open) client_open = nullptr;
    decltype (&::jack_client_close) client_close = nullptr;
    decltype (&::jack_activate) activate = nullptr;
    decltype (&::jack_deactivate) deactivate = nullptr;
    decltype (&::jack_get_sample_rate) get_sample_rate = nullptr;
    decltype (&::jack_get_buffer_size) get_buffer_size = nullptr;
    decltype (&::jack_set_process_callback) set_process_callback = nullptr;
    decltype (&::jack_set_buffer_size_callback) set_buffer_size_callback = nullptr;
    decltype (&::jack_set_port_connect_callback) set_port_connect_callback = nullptr;
    decltype (&::jack_on_shutdown) on_shutdown = nullptr;
    decltype (&::jack_on_info_shutdown) on_info_shutdown = nullptr;
    decltype (&::jack_port_register) port_register = nullptr;
    decltype (&::jack_port_unregister) port_unregister = nullptr;
    decltype (&::jack_port_get_buffer) port_get_buffer = nullptr;
    decltype (&::jack_port_name) port_name = nullptr;
    decltype (&::jack_port_flags) port_flags = nullptr;
    decltype (&::jack_port_by_name) port_by_name = nullptr;
    decltype (&::jack_port_get_all_connections) port_get_all_connections = nullptr;
    decltype (&::jack_port_get_latency_range) port_get_latency_range = nullptr;
    decltype (&::jack_port_disconnect) port_disconnect = nullptr;
    decltype (&::jack_get_ports) get_ports = nullptr;
    decltype (&::jack_connect) connect = nullptr;
    decltype (&::jack_free) free = nullptr;
    decltype (&::jack_set_error_function) set_error_function = nullptr;
    decltype (&::jack_set_info_function) set_info_function = nullptr;
};
} // namespace vesk::host
