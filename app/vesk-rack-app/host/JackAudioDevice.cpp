/*
 * Presents a running JACK server as an audio device type: each device is one JACK client, "Vesk
 * Rack", whose channels mirror the ports of the clients it plays into and records from. The type
 * keeps the server's client lists in a shared, mutex-guarded Found record that the JACK thread
 * fills, so the message thread never waits on libjack except once, during the first scan. A device
 * registers one port per chosen channel, activates, connects them to the matching device-client
 * ports and then follows their connections. After the server goes away, a task repeating on the
 * JACK thread reopens the same setup, restores the remembered connections and leaves the device
 * for adopt and createDevice.
 */
#include "app/vesk-rack-app/host/JackAudioDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vesk::host
{
namespace
{
// Opened for a moment to list the server's clients or to see whether a server answers; never "Vesk Rack",
// which JACK would then have to rename while the device's own client is open.
constexpr const char* lookingClientName = "Vesk Rack (looking)";
// A server that answers opens a client in tens of milliseconds; one that takes longer is treated as none.
// The rest of a device choice takes well under half a second: the whole choice stays within 3 s.
constexpr int kOpenLimitMs = 2500;
// Bounds only the first scanForDevices wait; later scans return without waiting.
constexpr int kFirstScanLimitMs = 5000;
// How often the JACK thread asks whether a server that went away answers again.
constexpr int kServerProbeIntervalMs = 1000;

/** The full names of the server's audio ports with these flags, in the server's order. */
juce::StringArray audioPorts (const JackLibrary& jack, jack_client_t* client, unsigned long flags)
{
    juce::StringArray names;
    // get_ports gives a null-terminated array that must be handed back to jack.free; a null result
    // leaves the list empty.
    if (const char** ports = jack.get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
    {
        for (int i = 0; ports[i] != nullptr; ++i)
            names.add (juce::String::fromUTF8 (ports[i]));
        jack.free (ports);
    }
    return names;
}

juce::String clientOf (const juce::String& portName)
{
    // "system:playback_1" gives "system", and shortNameOf gives "playback_1".
    return portName.upToFirstOccurrenceOf (":", false, false);
}

juce::String shortNameOf (const juce::String& portName)
{
    return portName.fromFirstOccurrenceOf (":", false, false);
}

bool isOurs (const juce::String& clientName)
{
    // A prefix match, so lookingClientName and any other name beginning with "Vesk Rack" count as
    // ours and are never listed as devices.
    return clientName.startsWith (JackAudioDevice::clientName);
}

/** Ports of the named client that take audio (the device's outputs) or give it (its inputs). */
juce::StringArray portsOfClient (const JackLibrary& jack, jack_client_t* client, const juce::String& deviceClient,
                                 bool input)
{
    juce::StringArray ports;
    // A device chosen for only one direction has no ports, and so no channels, for the other.
    if (deviceClient.isEmpty())
        return ports;
    // Directions are crossed: a device input is fed by the client's output ports, so input asks
    // for JackPortIsOutput.
    for (const auto& port : audioPorts (jack, client, input ? JackPortIsOutput : JackPortIsInput))
        if (clientOf (port) == deviceClient)
            ports.add (port);
    return ports;
}

/** The clients that take audio (outputNames) and give it (inputNames), those with physical ports first,
    so the default device is the sound card JACK plays. */
void listDeviceClients (const JackLibrary& jack, jack_client_t* client, juce::StringArray& inputNames,
                        juce::StringArray& outputNames)
{
    const auto collect = [&] (juce::StringArray& names, unsigned long flags) {
        names.clear();
        juce::StringArray others;
        for (const auto& port : audioPorts (jack, client, flags))
        {
            const auto owner = clientOf (port);
            // Only the first port seen of each client decides whether it is physical; later ports
            // of that client are skipped.
            if (isOurs (owner) || names.contains (owner) || others.contains (owner))
                continue;
            auto* handle = jack.port_by_name (client, port.toRawUTF8());
            const auto physical = handle != nullptr && (jack.port_flags (handle) & JackPortIsPhysical) != 0;
            (physical ? names : others).add (owner);
        }
        // Example: ports "system:playback_1", "app:in_1", "system:playback_2" give names
        // ["system"] and others ["app"], and so ["system", "app"].
        for (const auto& owner : others)
            names.addIfNotAlreadyThere (owner);
    };
    // Clients with input ports take audio, so they are the output devices.
    collect (outputNames, JackPortIsInput);
    collect (inputNames, JackPortIsOutput);
}

juce::String portName (const char* prefix, int channel)
{
    // Channel indices are zero-based and port numbers one-based: prefix "out_" and channel 0 give
    // "out_1".
    return prefix + juce::String (channel + 1);
}
} // namespace

//==============================================================================
JackAudioDevice::JackAudioDevice (std::shared_ptr<JackClientThread> clientThread, JackClient openedClient,
                                  const juce::String& outputClientName, const juce::String& inputClientName,
                                  const juce::String& noClientError)
    : juce::AudioIODevice (outputClientName.isNotEmpty() ? outputClientName : inputClientName, JackAudioDeviceType::typeName),
      clients (std::move (clientThread)),
      jack (clients->library()),
      outputClient (outputClientName),
      inputClient (inputClientName),
      client (std::move (openedClient)),
      notice (client.notice),
      heard (client.callbacks != nullptr ? client.callbacks : std::make_shared<JackDeviceCallbacks> (jack))
{
    // Without a client there are no channel names and serverSampleRate stays 0, so no rates or
    // buffer sizes are offered.
    if (! client)
    {
        lastError = noClientError;
        return;
    }

    // Both are read once, here; the buffer size lives in the shared callbacks object and is read
    // with relaxed loads by getCurrentBufferSizeSamples.
    serverSampleRate = (double) jack.get_sample_rate (client.handle);
    heard->serverBufferSize.store (jack.get_buffer_size (client.handle), std::memory_order_relaxed);
    // Channel names are the device client's port short names, in the server's order, which fixes
    // the channel indices that open and connectToDeviceClients use.
    for (const auto& port : portsOfClient (jack, client.handle, outputClient, false))
        outputChannelNames.add (shortNameOf (port));
    for (const auto& port : portsOfClient (jack, client.handle, inputClient, true))
        inputChannelNames.add (shortNameOf (port));

    // The client is inactive yet, as JACK wants it for taking callbacks. The JACK thread set the shutdown ones.
    heard->listenTo (client.handle);
}

// stop runs first, so the current callback hears audioDeviceStopped before the client is handed to
// the JACK thread.
JackAudioDevice::~JackAudioDevice()
{
    // The JACK thread's close deactivates the client and takes its ports with it. Nothing is asked of the
    // server here: one that is stopping would hold the message thread until it has gone.
    stop();
    opened = false;
    clients->close (giveUpClient());
}

juce::Array<double> JackAudioDevice::getAvailableSampleRates()
{
    // The server sets the one rate there is; the rate asked of open is ignored.
    return serverSampleRate > 0.0 ? juce::Array<double> { serverSampleRate } : juce::Array<double> {};
}

juce::Array<int> JackAudioDevice::getAvailableBufferSizes()
{
    const auto size = getCurrentBufferSizeSamples();
    return size > 0 ? juce::Array<int> { size } : juce::Array<int> {};
}

juce::String JackAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                    double, int)
{
    // A client given up is one whose server went away.
    if (serverWentAway())
    {
        close();
        return lastError = serverGoneError;
    }
    // Checked after serverWentAway, so a device whose server left reports serverGoneError rather
    // than its constructor's error.
    if (! client)
        return lastError;

    // The server sets the rate and the block size; a device asked for others runs at the server's.
    if (opened && usable (inputChannels, true) == activeInputs && usable (outputChannels, false) == activeOutputs)
        return {};
    // Any other channel choice starts again from closed: ports are unregistered and the client
    // deactivated before new ones are registered.
    close();

    lastError.clear();
    // Outputs are registered first; if either direction fails, unregisterPorts drops the ports
    // already registered for both.
    if (! registerPorts (outputChannels, false) || ! registerPorts (inputChannels, true))
    {
        unregisterPorts();
        return lastError = "JACK would not register the ports of " + juce::String (clientName);
    }

    if (jack.activate (client.handle) != 0)
    {
        unregisterPorts();
        return lastError = "Cannot activate the JACK client";
    }

    // opened is set only after activate succeeds, so a failed open leaves close with nothing to
    // deactivate.
    opened = true;
    connectToDeviceClients();
    readConnections();
    return {};
}

juce::BigInteger JackAudioDevice::usable (const juce::BigInteger& channels, bool input) const
{
    const auto count = (input ? inputChannelNames : outputChannelNames).size();
    auto result = channels;
    // Clears every bit from count up to the highest asked. Example: 2 channel names and bits 0..5
    // asked give setRange (2, 4, false), leaving bits 0 and 1; an empty mask has highest bit -1,
    // so the range length is 0.
    result.setRange (count, std::max (0, channels.getHighestBit() + 1 - count), false);
    return result;
}

bool JackAudioDevice::registerPorts (const juce::BigInteger& channels, bool input)
{
    const auto& names = input ? inputChannelNames : outputChannelNames;
    auto& ports = input ? heard->inputPorts : heard->outputPorts;
    auto& active = input ? activeInputs : activeOutputs;
    active.clear();
    // Bits at or above names.size() are ignored. Ports are pushed in channel order, so ports[i]
    // serves the i-th set bit of active.
    for (int channel = 0; channel < names.size(); ++channel)
    {
        if (! channels[channel])
            continue;
        // Ports are named after the channel, not their position: a port for channel 2 alone is
        // "out_3".
        auto* port = jack.port_register (client.handle, portName (input ? "in_" : "out_", channel).toRawUTF8(),
                                         JACK_DEFAULT_AUDIO_TYPE, input ? JackPortIsInput : JackPortIsOutput, 0);
        // Ports registered before the failure stay in the shared list for the caller's
        // unregisterPorts.
        if (port == nullptr)
            return false;
        ports.push_back (port);
        active.setBit (channel);
    }

    // Called only after every port of this direction is in the list.
    heard->sizeBuffersToPorts();
    return true;
}

void JackAudioDevice::connectToDeviceClients()
{
    const auto ourName = [this] (jack_port_t* port) { return jack.port_name (port); };
    const auto outputs = portsOfClient (jack, client.handle, outputClient, false);
    // i walks our registered ports and channel walks the device client's ports. Example:
    // activeOutputs bits 1 and 3 connect outputPorts[0] ("out_2") to outputs[1] and outputPorts[1]
    // ("out_4") to outputs[3]. A failed connect is not reported.
    for (int i = 0, channel = 0; channel < outputs.size(); ++channel)
        if (activeOutputs[channel])
            jack.connect (client.handle, ourName (heard->outputPorts[(size_t) i++]), outputs[channel].toRawUTF8());

    const auto inputs = portsOfClient (jack, client.handle, inputClient, true);
    for (int i = 0, channel = 0; channel < inputs.size(); ++channel)
        if (activeInputs[channel])
            jack.connect (client.handle, inputs[channel].toRawUTF8(), ourName (heard->inputPorts[(size_t) i++]));
}

void JackAudioDevice::close()
{
    // Runs even when not open, so a callback set earlier is always removed.
    stop();
    if (! opened)
        return;
    opened = false;

    // Once the server has gone or the client has been given up, libjack is not called; the ports
    // stay in the lists until the client's close.
    if (serverIsThere())
    {
        jack.deactivate (client.handle);
        unregisterPorts();
    }
    // Else the server took the ports with it, and the client's close frees what is left: until then the
    // port lists stay as they are.
    activeInputs.clear();
    activeOutputs.clear();
}

void JackAudioDevice::unregisterPorts()
{
    for (auto* port : heard->inputPorts)
        jack.port_unregister (client.handle, port);
    for (auto* port : heard->outputPorts)
        jack.port_unregister (client.handle, port);
    // The lists are emptied with the ports, so they never name unregistered ports.
    heard->inputPorts.clear();
    heard->outputPorts.clear();
}

void JackAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    // A callback already running is not told audioDeviceAboutToStart a second time.
    if (! opened || newCallback == nullptr || newCallback == heard->currentCallback())
        return;

    // The callback is prepared before it is swapped in, so the process callback never runs one
    // that has not heard it is about to start.
    newCallback->audioDeviceAboutToStart (this);
    swapCallback (newCallback);
}

void JackAudioDevice::stop()
{
    swapCallback (nullptr);
}

void JackAudioDevice::swapCallback (juce::AudioIODeviceCallback* newCallback)
{
    // The swap returns the callback it replaced, which is then told it stopped; a swap to the same
    // null callback tells nothing.
    if (auto* previous = heard->swapCallback (newCallback))
        previous->audioDeviceStopped();
}

bool JackAudioDevice::isPlaying()
{
    // Reports not playing once the server has gone, even with a callback still set.
    return heard->currentCallback() != nullptr && ! serverWentAway();
}

int JackAudioDevice::latencyOf (const std::vector<jack_port_t*>& ports, jack_latency_callback_mode_t mode) const
{
    // Gives 0 when closed, when the server has gone, or when no ports are registered.
    if (! opened || ! serverIsThere())
        return 0;
    jack_nframes_t latency = 0;
    for (auto* port : ports)
    {
        jack_latency_range_t range {};
        jack.port_get_latency_range (port, mode, &range);
        // The worst port counts: maxima of 256 and 512 give 512.
        latency = std::max (latency, range.max);
    }
    return (int) latency;
}

int JackAudioDevice::getOutputLatencyInSamples()
{
    return latencyOf (heard->outputPorts, JackPlaybackLatency);
}

int JackAudioDevice::getInputLatencyInSamples()
{
    return latencyOf (heard->inputPorts, JackCaptureLatency);
}

//==============================================================================
void JackAudioDevice::followConnections()
{
    // The exchange is reached only when open with a server, so a change heard before then stays
    // pending; each change is read once.
    if (opened && serverIsThere() && heard->connectionsChanged.exchange (false, std::memory_order_acq_rel))
        readConnections();
}

void JackAudioDevice::readConnections()
{
    JackConnections now;
    for (const auto* ports : { &heard->outputPorts, &heard->inputPorts })
    {
        for (auto* port : *ports)
        {
            // Entries pair our port's short name, such as "out_1", with the full name of the peer.
            const auto ours = shortNameOf (juce::String::fromUTF8 (jack.port_name (port))).toStdString();
            if (const char** peers = jack.port_get_all_connections (client.handle, port))
            {
                for (int i = 0; peers[i] != nullptr; ++i)
                    now.push_back ({ ours, peers[i] });
                jack.free (peers);
            }
        }
    }

    // Example: ("out_1", "system:playback_1") is known, and the "system" client has left;
    // port_by_name finds no peer, so the entry is kept for restoreConnections when the server
    // comes back.
    for (const auto& known : knownConnections)
        if (jack.port_by_name (client.handle, known.peer.c_str()) == nullptr
            && std::find (now.begin(), now.end(), known) == now.end())
            now.push_back (known);

    knownConnections = std::move (now);
}

void JackAudioDevice::restoreConnections (const JackConnections& remembered)
{
    if (! opened || ! serverIsThere())
        return;

    // Disconnecting first drops the connections open made, so only the remembered ones remain.
    for (auto* port : heard->outputPorts)
        jack.port_disconnect (client.handle, port);
    for (auto* port : heard->inputPorts)
        jack.port_disconnect (client.handle, port);

    for (const auto& connection : remembered)
    {
        // Rebuilds the full name from clientName and the short name, such as "Vesk Rack:out_1".
        const auto ours = juce::String (clientName) + ":" + juce::String::fromUTF8 (connection.port.c_str());
        auto* port = jack.port_by_name (client.handle, ours.toRawUTF8());
        auto* peer = jack.port_by_name (client.handle, connection.peer.c_str());
        // A connection is skipped when either end is not on the server now.
        if (port == nullptr || peer == nullptr)
            continue;
        // Our output port is the source of a connection and our input port its destination.
        if ((jack.port_flags (port) & JackPortIsOutput) != 0)
            jack.connect (client.handle, ours.toRawUTF8(), connection.peer.c_str());
        else
            jack.connect (client.handle, connection.peer.c_str(), ours.toRawUTF8());
    }

    // Set before readConnections, so remembered connections whose peers are absent are kept by its
    // merge.
    knownConnections = remembered;
    readConnections();
    // The connects above set connectionsChanged; clearing it spares a second read of what was just
    // read.
    heard->connectionsChanged.store (false, std::memory_order_release);
}

//==============================================================================
void JackAudioDeviceType::Found::store (juce::StringArray inputs, juce::StringArray outputs, bool serverAnswered, bool scanned)
{
    const std::lock_guard<std::mutex> guard (lock);
    // changed accumulates until takeListsChanged clears it, so a change followed by a return to
    // the old lists is still reported once.
    changed = changed || inputs != inputNames || outputs != outputNames;
    // An empty listing, as after the server is lost, leaves listedInputs and listedOutputs as they
    // were, for listedBefore and defaultListedBefore.
    if (! inputs.isEmpty() || ! outputs.isEmpty())
    {
        listedInputs = inputs;
        listedOutputs = outputs;
    }
    inputNames = std::move (inputs);
    outputNames = std::move (outputs);
    serverFound = serverAnswered;
    // Only a real scan counts; letGoOf and adopt store without waking the first scan's wait.
    if (scanned)
    {
        ++scans;
        listed.notify_all();
    }
}

JackAudioDeviceType::JackAudioDeviceType (const JackLibrary* library)
    : juce::AudioIODeviceType (typeName), clients (library != nullptr ? JackClientThread::of (*library) : nullptr)
{
}

JackAudioDeviceType::~JackAudioDeviceType()
{
    stopReopening();
}

void JackAudioDeviceType::scanForDevices()
{
    if (clients == nullptr)
        return;

    int scansBefore = 0;
    {
        const std::lock_guard<std::mutex> guard (found->lock);
        scansBefore = found->scans;
        // scanPosted keeps more than one scan from queueing; listOnJackThread clears it as it
        // starts, so a request made during a scan queues another.
        if (! std::exchange (found->scanPosted, true))
            clients->post ([lists = found, thread = clients.get()] { listOnJackThread (*lists, *thread); });
    }

    // The exchange comes first, so a first call that returns early for a thread that is not
    // answering or a gone server's client still counts as the first scan.
    if (std::exchange (scannedBefore, true) || clients->notAnswering() || clients->hasClientOfGoneServer())
        return;
    std::unique_lock<std::mutex> guard (found->lock);
    // Waits for a scan later than the count taken before posting; the predicate also covers
    // spurious wake-ups and a scan that finished before the wait began.
    found->listed.wait_for (guard, std::chrono::milliseconds (kFirstScanLimitMs), [&] { return found->scans > scansBefore; });
}

void JackAudioDeviceType::listOnJackThread (Found& found, JackClientThread& clients)
{
    {
        const std::lock_guard<std::mutex> guard (found.lock);
        // Cleared before listing, so the listing running now never swallows a request made during
        // it.
        found.scanPosted = false;
    }
    // The device's own client lists them as well, and every client opened near a server that is being
    // stopped is a risk: jackd stopped while a client opens may wait for it until it is killed.
    juce::StringArray inputs, outputs;
    auto answered = false;
    // answered becomes true only when a client exists, so a failed open stores empty lists with
    // serverFound false.
    const auto list = [&] (jack_client_t* client) {
        answered = true;
        clients.guarded ("listing the server's clients", [&] { listDeviceClients (clients.library(), client, inputs, outputs); });
    };
    // A client of ours that is already open is used, so no second client is opened beside it.
    if (auto* open = clients.clientToAskWith())
    {
        list (open);
    }
    else if (auto client = clients.open (lookingClientName))
    {
        list (client.handle);
        clients.closeNow (std::move (client));
    }
    found.store (std::move (inputs), std::move (outputs), answered, true);
}

juce::StringArray JackAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    // Hides the lists while a client of a gone server waits to be closed.
    if (clients == nullptr || clients->hasClientOfGoneServer())
        return {};
    const std::lock_guard<std::mutex> guard (found->lock);
    return wantInputNames ? found->inputNames : found->outputNames;
}

int JackAudioDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    // Index 0 is a client with physical ports whenever one exists, since listDeviceClients puts
    // those first.
    return getDeviceNames (forInput).isEmpty() ? -1 : 0;
}

int JackAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // The device's name is its output client, or its input client when it has no output one.
    return device != nullptr ? getDeviceNames (asInput).indexOf (device->getName()) : -1;
}

juce::AudioIODevice* JackAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                         const juce::String& inputDeviceName)
{
    if (clients == nullptr || (outputDeviceName.isEmpty() && inputDeviceName.isEmpty()))
        return nullptr;
    // A reopened device is handed over only for exactly its names; release passes ownership to the
    // caller.
    if (adopted != nullptr && adopted->outputClient == outputDeviceName && adopted->inputClient == inputDeviceName)
        return adopted.release();
    // A device kept for other names is destroyed here, and its destructor hands its client to the
    // JACK thread to close.
    adopted.reset();
    if (opensHeld)
        return new JackAudioDevice (clients, {}, outputDeviceName, inputDeviceName, "The JACK device was not opened");

    // Waits at most kOpenLimitMs; the error text tells whether the thread was stuck or no server
    // answered.
    auto client = clients->openAndWait (JackAudioDevice::clientName, kOpenLimitMs);
    return new JackAudioDevice (clients, std::move (client), outputDeviceName, inputDeviceName,
                                clients->notAnswering() ? notAnsweringText : JackAudioDevice::noServerError);
}

bool JackAudioDeviceType::takeListsChanged()
{
    const std::lock_guard<std::mutex> guard (found->lock);
    return std::exchange (found->changed, false);
}

bool JackAudioDeviceType::foundServer() const
{
    const std::lock_guard<std::mutex> guard (found->lock);
    return found->serverFound;
}

bool JackAudioDeviceType::listedBefore (const juce::String& deviceName, bool input) const
{
    const std::lock_guard<std::mutex> guard (found->lock);
    return (input ? found->listedInputs : found->listedOutputs).contains (deviceName);
}

juce::String JackAudioDeviceType::defaultListedBefore (bool input) const
{
    const std::lock_guard<std::mutex> guard (found->lock);
    // A listing that never found any gives an empty name.
    return (input ? found->listedInputs : found->listedOutputs)[0];
}

bool JackAudioDeviceType::meansServerAway (const juce::String& error)
{
    // Compares whole strings, so only these three exact texts mean the server is away.
    return error == JackAudioDevice::noServerError || error == JackAudioDevice::serverGoneError || error == notAnsweringText;
}

bool JackAudioDeviceType::notAnswering() const
{
    return clients != nullptr && clients->notAnswering();
}

juce::StringArray JackAudioDeviceType::takeReports()
{
    return clients != nullptr ? clients->takeReports() : juce::StringArray();
}

void JackAudioDeviceType::letGoOf (JackAudioDevice& device)
{
    clients->close (device.giveUpClient());
    // Empty lists with serverFound false; scanned stays false, so no scan count moves.
    found->store ({}, {}, false);
}

void JackAudioDeviceType::startReopening (const juce::AudioDeviceManager::AudioDeviceSetup& setup,
                                          const std::optional<JackConnections>& connections)
{
    if (clients == nullptr)
        return;
    stopReopening();
    // Shared with the repeating try; stopReopening sets it false so a later result is dropped.
    auto wanted = std::make_shared<bool> (true);
    {
        const std::lock_guard<std::mutex> guard (found->lock);
        found->reopenWanted = wanted;
    }
    // The attempt holds the thread weakly: a device it opens holds it strongly, and the last holder must
    // never be the thread itself.
    clients->repeat ([result = found, wanted, weakClients = std::weak_ptr<JackClientThread> (clients), setup, connections] {
        // If the thread object has gone, lock gives null, and reopen returns empty.
        auto reopened = reopen (weakClients.lock(), setup, connections);
        // An empty result asks for another try after kServerProbeIntervalMs.
        if (! reopened.has_value())
            return false;
        const std::lock_guard<std::mutex> guard (result->lock);
        // A result not wanted leaves the lambda with reopened, destroying the device and closing
        // its client on this thread.
        if (*wanted)
            result->reopened = std::move (reopened);
        return true; // one not wanted any more closes here, before this thread opens anything else
    }, kServerProbeIntervalMs);
}

void JackAudioDeviceType::stopReopening()
{
    if (clients == nullptr)
        return;
    // Stops the repeat before marking the result unwanted, so no try starts after the mark.
    clients->stopRepeating();
    {
        // A try under way keeps nothing from now on: a device the user chooses next never meets a second
        // client of ours, which JACK would rename.
        const std::lock_guard<std::mutex> guard (found->lock);
        if (found->reopenWanted != nullptr)
            *found->reopenWanted = false;
        found->reopenWanted.reset();
    }
    // The result is discarded, so any device reopened before the stop is destroyed.
    takeReopened(); // a device reopened meanwhile closes again
}

std::optional<JackAudioDeviceType::Reopened> JackAudioDeviceType::takeReopened()
{
    std::optional<Reopened> reopened;
    const std::lock_guard<std::mutex> guard (found->lock);
    // The swap leaves Found empty, so each reopened device is taken once.
    std::swap (reopened, found->reopened);
    return reopened;
}

std::optional<JackAudioDeviceType::Reopened> JackAudioDeviceType::reopen (const std::shared_ptr<JackClientThread>& clients,
                                                                         const juce::AudioDeviceManager::AudioDeviceSetup& setup,
                                                                         const std::optional<JackConnections>& connections)
{
    if (clients == nullptr)
        return std::nullopt;
    // A plain open, since this already runs on the JACK thread.
    auto client = clients->open (JackAudioDevice::clientName);
    if (! client)
        return std::nullopt;

    Reopened reopened;
    reopened.device = std::make_unique<JackAudioDevice> (clients, std::move (client), setup.outputDeviceName, setup.inputDeviceName);
    auto& device = *reopened.device;
    // Lists through the device's own client, so no second client of ours is opened.
    listDeviceClients (clients->library(), device.client.handle, reopened.inputNames, reopened.outputNames);
    // An empty name in the setup needs no match for that direction.
    if ((setup.outputDeviceName.isNotEmpty() && ! reopened.outputNames.contains (setup.outputDeviceName))
        || (setup.inputDeviceName.isNotEmpty() && ! reopened.inputNames.contains (setup.inputDeviceName)))
        return std::nullopt; // the server is up, its sound card not yet
    // The rate and buffer size passed are ignored by open; only the channels matter.
    if (device.open (setup.inputChannels, setup.outputChannels, setup.sampleRate, setup.bufferSize).isNotEmpty())
        return std::nullopt;
    if (connections.has_value())
        device.restoreConnections (*connections);
    return reopened;
}

void JackAudioDeviceType::adopt (Reopened reopened)
{
    // Stores the lists with serverFound true when a device came with them, without counting a
    // scan.
    const auto answered = reopened.device != nullptr;
    found->store (std::move (reopened.inputNames), std::move (reopened.outputNames), answered);
    adopted = std::move (reopened.device);
}
} // namespace vesk::host
