#pragma once

// A libjack whose server the test holds in its hand: its ports and connections, the callbacks a client
// set, a shutdown on demand, opens and closes that throw or never return, and a count of the calls that
// reached a client after its server had gone.
// libjack's calls are plain functions, so there is one fake server per process; reset() starts afresh.
// The program calls it from its JACK thread while the test calls it from its own: one recursive lock
// guards the server, so a callback into the program may call libjack again on the same thread.
#include "app/vesk-rack-app/host/JackLibrary.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hosttest
{
class FakeJack
{
public:
    struct Port
    {
        std::string name; // full name
        unsigned long flags = 0;
        std::vector<float> buffer = std::vector<float> (8192, 0.0f);
    };

    struct Client
    {
        std::string name;
        JackProcessCallback process = nullptr;
        void* processArg = nullptr;
        JackInfoShutdownCallback infoShutdown = nullptr;
        void* infoShutdownArg = nullptr;
        JackShutdownCallback shutdown = nullptr;
        void* shutdownArg = nullptr;
        JackPortConnectCallback connected = nullptr;
        void* connectedArg = nullptr;
        JackBufferSizeCallback bufferSize = nullptr;
        void* bufferSizeArg = nullptr;
        bool active = false;
        bool gone = false; // its server went away
    };

    static FakeJack& server()
    {
        static FakeJack fake;
        return fake;
    }

    /** An atomic count the test reads while the JACK thread counts, and may keep a copy of. */
    struct Count : std::atomic<int>
    {
        using std::atomic<int>::atomic;
        using std::atomic<int>::operator=;
        Count() : std::atomic<int> (0) {}
        Count (const Count& other) : std::atomic<int> (other.load()) {}
        Count& operator= (const Count& other)
        {
            store (other.load());
            return *this;
        }
    };

    /** A running server with the dummy backend's ports: system:playback_1..4 and system:capture_1..2.
        The clients the program has not closed yet are kept for their close, which may still be on its way. */
    void reset()
    {
        const std::lock_guard held (lock);
        up = true;
        ports.clear();
        connections.clear();
        for (auto& client : clients)
            clientsBeforeReset.push_back (std::move (client));
        clients.clear();
        opens = closes = throwsOnOpen = throwsOnClose = callsAfterShutdown = 0;
        for (int i = 1; i <= 4; ++i)
            addPort ("system:playback_" + std::to_string (i), JackPortIsInput | JackPortIsPhysical | JackPortIsTerminal);
        for (int i = 1; i <= 2; ++i)
            addPort ("system:capture_" + std::to_string (i), JackPortIsOutput | JackPortIsPhysical | JackPortIsTerminal);
    }

    void addPort (const std::string& name, unsigned long flags)
    {
        const std::lock_guard held (lock);
        ports.push_back (std::make_unique<Port> (Port { name, flags }));
    }

    /** A client leaves: its ports go, and their connections with them. */
    void removeClient (const std::string& client)
    {
        const std::lock_guard held (lock);
        for (auto it = ports.begin(); it != ports.end();)
        {
            if ((*it)->name.rfind (client + ":", 0) == 0)
            {
                disconnectAll ((*it)->name);
                it = ports.erase (it);
            }
            else
            {
                ++it;
            }
        }
        notifyConnections();
    }

    /** A patchbay connects or disconnects two ports. */
    void patch (const std::string& from, const std::string& to, bool connect)
    {
        const std::lock_guard held (lock);
        if (connect)
            connections.insert ({ from, to });
        else
            connections.erase ({ from, to });
        notifyConnections();
    }

    /** The server goes away: each client hears it through what it set, as jackd (with a reason) or
        PipeWire's libjack (without one) tell it, on a thread of libjack's that ends right after. Takes no
        lock itself: the calling thread waits for the one that tells. */
    void shutDown (bool withReason)
    {
        std::thread teller ([&] { shutDownOnThisThread (withReason); });
        teller.join();
    }

    /** The same, told on the calling thread, which may then stay, as PipeWire's libjack's thread does. */
    void shutDownOnThisThread (bool withReason)
    {
        const std::lock_guard held (lock);
        up = false;
        for (auto& client : clients)
        {
            client->gone = true;
            if (withReason && client->infoShutdown != nullptr)
                client->infoShutdown (JackStatus (JackFailure | JackServerError), "JACK server has been closed",
                                      client->infoShutdownArg);
            else if (! withReason && client->shutdown != nullptr)
                client->shutdown (client->shutdownArg);
        }
    }

    /** One process cycle of every active client. */
    void runCycle (jack_nframes_t frames)
    {
        // Without the lock, as libjack's process thread runs: the realtime test checks that a cycle never
        // blocks. A test cycles only while the program's JACK thread leaves the server alone.
        for (auto& client : clients)
            if (client->active && ! client->gone && client->process != nullptr)
                client->process (frames, client->processArg);
    }

    /** A late libjack thread's calls into one client, as they may come after its device has gone: each
        callback it set, even when its server has gone, is called once: process with 64 frames, the buffer
        size with 256, and a connection change. The client stays in clients until its close. */
    void callEveryCallbackOf (size_t clientIndex)
    {
        const std::lock_guard held (lock);
        auto& client = *clients.at (clientIndex);
        if (client.process != nullptr)
            client.process (64, client.processArg);
        if (client.bufferSize != nullptr)
            client.bufferSize (256, client.bufferSizeArg);
        if (client.connected != nullptr)
            client.connected (0, 0, 1, client.connectedArg);
    }

    Port* findPort (const std::string& name)
    {
        const std::lock_guard held (lock);
        for (auto& port : ports)
            if (port->name == name)
                return port.get();
        return nullptr;
    }

    std::vector<std::string> peersOf (const std::string& port) const
    {
        const std::lock_guard held (lock);
        std::vector<std::string> peers;
        for (const auto& [from, to] : connections)
        {
            if (from == port)
                peers.push_back (to);
            else if (to == port)
                peers.push_back (from);
        }
        return peers;
    }

    vesk::host::JackLibrary library() const
    {
        vesk::host::JackLibrary jack;
        jack.client_open = clientOpen;
        jack.client_close = [] (jack_client_t* client) {
            auto& fake = server();
            // Waits without the lock, so the test can use the server meanwhile.
            while (fake.closeBlocked.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            const std::lock_guard held (fake.lock);
            auto* c = reinterpret_cast<Client*> (client);
            if (eraseClient (fake.clientsBeforeReset, c))
                return 0; // counts for none of the server's figures, nor takes its throws
            if (fake.throwsOnClose > 0 && fake.throwsOnClose-- > 0)
                throw std::runtime_error ("the close went wrong");
            ++fake.closes;
            eraseClient (fake.clients, c);
            return 0;
        };
        jack.activate = [] (jack_client_t* client) {
            const std::lock_guard held (server().lock);
            state (client).active = true;
            return 0;
        };
        jack.deactivate = [] (jack_client_t* client) {
            const std::lock_guard held (server().lock);
            state (client).active = false;
            return 0;
        };
        jack.get_sample_rate = [] (jack_client_t* client) {
            const std::lock_guard held (server().lock);
            state (client);
            return (jack_nframes_t) 44100;
        };
        jack.get_buffer_size = [] (jack_client_t* client) {
            const std::lock_guard held (server().lock);
            state (client);
            return (jack_nframes_t) 512;
        };
        jack.set_process_callback = [] (jack_client_t* client, JackProcessCallback callback, void* arg) {
            const std::lock_guard held (server().lock);
            auto& c = state (client);
            c.process = callback;
            c.processArg = arg;
            return 0;
        };
        jack.set_buffer_size_callback = [] (jack_client_t* client, JackBufferSizeCallback callback, void* arg) {
            const std::lock_guard held (server().lock);
            auto& c = state (client);
            c.bufferSize = callback;
            c.bufferSizeArg = arg;
            return 0;
        };
        jack.set_port_connect_callback = [] (jack_client_t* client, JackPortConnectCallback callback, void* arg) {
            const std::lock_guard held (server().lock);
            auto& c = state (client);
            c.connected = callback;
            c.connectedArg = arg;
            return 0;
        };
        jack.on_shutdown = [] (jack_client_t* client, JackShutdownCallback callback, void* arg) {
            const std::lock_guard held (server().lock);
            auto& c = state (client);
            c.shutdown = callback;
            c.shutdownArg = arg;
        };
        jack.on_info_shutdown = [] (jack_client_t* client, JackInfoShutdownCallback callback, void* arg) {
            const std::lock_guard held (server().lock);
            auto& c = state (client);
            c.infoShutdown = callback;
            c.infoShutdownArg = arg;
        };
        jack.port_register = [] (jack_client_t* client, const char* name, const char*, unsigned long flags, unsigned long) {
            const std::lock_guard held (server().lock);
            auto& fake = server();
            fake.addPort (state (client).name + ":" + name, flags);
            return reinterpret_cast<jack_port_t*> (fake.ports.back().get());
        };
        jack.port_unregister = [] (jack_client_t* client, jack_port_t* port) {
            const std::lock_guard held (server().lock);
            state (client);
            auto& fake = server();
            const auto name = portOf (port).name;
            fake.disconnectAll (name);
            for (auto it = fake.ports.begin(); it != fake.ports.end(); ++it)
                if ((*it)->name == name)
                {
                    fake.ports.erase (it);
                    break;
                }
            return 0;
        };
        // In the process cycle: no lock, as in libjack.
        jack.port_get_buffer = [] (jack_port_t* port, jack_nframes_t) { return static_cast<void*> (portOf (port).buffer.data()); };
        jack.port_name = [] (const jack_port_t* port) {
            const std::lock_guard held (server().lock);
            return portOf (port).name.c_str();
        };
        jack.port_flags = [] (const jack_port_t* port) {
            const std::lock_guard held (server().lock);
            return (int) portOf (port).flags;
        };
        jack.port_by_name = [] (jack_client_t* client, const char* name) {
            const std::lock_guard held (server().lock);
            state (client);
            return reinterpret_cast<jack_port_t*> (server().findPort (name));
        };
        jack.port_get_all_connections = [] (const jack_client_t* client, const jack_port_t* port) {
            const std::lock_guard held (server().lock);
            state (const_cast<jack_client_t*> (client));
            return nameList (server().peersOf (portOf (port).name));
        };
        jack.port_get_latency_range = [] (jack_port_t* port, jack_latency_callback_mode_t, jack_latency_range_t* range) {
            const std::lock_guard held (server().lock);
            portOf (port);
            range->min = range->max = 1024;
        };
        jack.port_disconnect = [] (jack_client_t* client, jack_port_t* port) {
            const std::lock_guard held (server().lock);
            state (client);
            server().disconnectAll (portOf (port).name);
            return 0;
        };
        jack.get_ports = [] (jack_client_t* client, const char*, const char*, unsigned long flags) {
            const std::lock_guard held (server().lock);
            state (client);
            std::vector<std::string> names;
            for (const auto& port : server().ports)
                if ((port->flags & flags) == flags)
                    names.push_back (port->name);
            return nameList (names);
        };
        jack.connect = [] (jack_client_t* client, const char* from, const char* to) {
            const std::lock_guard held (server().lock);
            state (client);
            auto& fake = server();
            if (fake.findPort (from) == nullptr || fake.findPort (to) == nullptr)
                return -1;
            fake.connections.insert ({ from, to });
            return 0;
        };
        jack.free = [] (void* memory) { std::free (memory); };
        jack.set_error_function = [] (void (*) (const char*)) {};
        jack.set_info_function = [] (void (*) (const char*)) {};
        return jack;
    }

    // The fake libjack's calls and the helpers above hold the lock; the test reads and sets these directly
    // only while the program has no call under way, except the atomics, which it may read at any time.
    std::atomic<bool> up { true };
    std::vector<std::unique_ptr<Port>> ports;
    std::set<std::pair<std::string, std::string>> connections; // (output port, input port)
    std::vector<std::unique_ptr<Client>> clients;
    Count opens, closes;
    Count throwsOnOpen, throwsOnClose; // so many opens or closes throw, as jackd's libjack may
    static inline std::atomic<bool> closeBlocked { false }; // a close never returns while it is set
    Count callsAfterShutdown; // any call but the close on a client whose server went away
    mutable std::recursive_mutex lock;

private:
    // Opened before the last reset and not closed yet: libjack's handle stays good until its close.
    std::vector<std::unique_ptr<Client>> clientsBeforeReset;

    static jack_client_t* clientOpen (const char* name, jack_options_t, jack_status_t* status, ...)
    {
        auto& fake = server();
        const std::lock_guard held (fake.lock);
        ++fake.opens;
        if (fake.throwsOnOpen > 0 && fake.throwsOnOpen-- > 0)
            throw std::runtime_error ("the open went wrong");
        if (! fake.up)
        {
            if (status != nullptr)
                *status = JackStatus (JackFailure | JackServerFailed);
            return nullptr;
        }
        fake.clients.push_back (std::make_unique<Client>());
        fake.clients.back()->name = name;
        return reinterpret_cast<jack_client_t*> (fake.clients.back().get());
    }

    static Client& state (jack_client_t* client)
    {
        auto& c = *reinterpret_cast<Client*> (client);
        if (c.gone)
            ++server().callsAfterShutdown;
        return c;
    }

    static Port& portOf (const jack_port_t* port)
    {
        for (auto& client : server().clients)
            if (client->gone && portOwnedBy (*client, *reinterpret_cast<const Port*> (port)))
                ++server().callsAfterShutdown;
        return *const_cast<Port*> (reinterpret_cast<const Port*> (port));
    }

    static bool eraseClient (std::vector<std::unique_ptr<Client>>& list, const Client* client)
    {
        const auto found = std::find_if (list.begin(), list.end(), [&] (const auto& c) { return c.get() == client; });
        if (found == list.end())
            return false;
        list.erase (found);
        return true;
    }

    static bool portOwnedBy (const Client& client, const Port& port) { return port.name.rfind (client.name + ":", 0) == 0; }

    /** A NULL-ended list in one block from malloc, as libjack returns it for jack_free. */
    static const char** nameList (const std::vector<std::string>& names)
    {
        if (names.empty())
            return nullptr;
        size_t bytes = (names.size() + 1) * sizeof (char*);
        for (const auto& name : names)
            bytes += name.size() + 1;
        auto** list = static_cast<char**> (std::malloc (bytes));
        auto* text = reinterpret_cast<char*> (list + names.size() + 1);
        for (size_t i = 0; i < names.size(); ++i)
        {
            std::memcpy (text, names[i].c_str(), names[i].size() + 1);
            list[i] = text;
            text += names[i].size() + 1;
        }
        list[names.size()] = nullptr;
        return const_cast<const char**> (list);
    }

    void disconnectAll (const std::string& port)
    {
        for (auto it = connections.begin(); it != connections.end();)
            it = (it->first == port || it->second == port) ? connections.erase (it) : std::next (it);
    }

    void notifyConnections()
    {
        for (auto& client : clients)
            if (client->connected != nullptr && ! client->gone)
                client->connected (0, 0, 1, client->connectedArg);
    }
};
} // namespace hosttest
