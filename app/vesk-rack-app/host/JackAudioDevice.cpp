#include "app/vesk-rack-app/host/JackAudioDevice.h"

#include <algorithm>
#include <cstring>

namespace vesk::host
{
namespace
{
// Opened for a moment to list the server's clients or to see whether a server answers; never "Vesk Rack",
// which JACK would then have to rename while the device's own client is open.
constexpr const char* lookingClientName = "Vesk Rack (looking)";

/** The full names of the server's audio ports with these flags, in the server's order. */
juce::StringArray audioPorts (const JackLibrary& jack, jack_client_t* client, unsigned long flags)
{
    juce::StringArray names;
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
    return portName.upToFirstOccurrenceOf (":", false, false);
}

juce::String shortNameOf (const juce::String& portName)
{
    return portName.fromFirstOccurrenceOf (":", false, false);
}

bool isOurs (const juce::String& clientName)
{
    return clientName.startsWith (JackAudioDevice::clientName);
}

/** Ports of the named client that take audio (the device's outputs) or give it (its inputs). */
juce::StringArray portsOfClient (const JackLibrary& jack, jack_client_t* client, const juce::String& deviceClient,
                                 bool input)
{
    juce::StringArray ports;
    if (deviceClient.isEmpty())
        return ports;
    for (const auto& port : audioPorts (jack, client, input ? JackPortIsOutput : JackPortIsInput))
        if (clientOf (port) == deviceClient)
            ports.add (port);
    return ports;
}

jack_client_t* openClient (const JackLibrary& jack, const char* name)
{
    jack_status_t status {};
    return jack.client_open (name, JackNoStartServer, &status);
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
            if (isOurs (owner) || names.contains (owner) || others.contains (owner))
                continue;
            auto* handle = jack.port_by_name (client, port.toRawUTF8());
            const auto physical = handle != nullptr && (jack.port_flags (handle) & JackPortIsPhysical) != 0;
            (physical ? names : others).add (owner);
        }
        for (const auto& owner : others)
            names.addIfNotAlreadyThere (owner);
    };
    collect (outputNames, JackPortIsInput);
    collect (inputNames, JackPortIsOutput);
}

juce::String portName (const char* prefix, int channel)
{
    return prefix + juce::String (channel + 1);
}
} // namespace

//==============================================================================
JackAudioDevice::JackAudioDevice (const JackLibrary& library, const juce::String& outputClientName,
                                  const juce::String& inputClientName)
    : juce::AudioIODevice (outputClientName.isNotEmpty() ? outputClientName : inputClientName, JackAudioDeviceType::typeName),
      jack (library),
      outputClient (outputClientName),
      inputClient (inputClientName)
{
    client = openClient (jack, clientName);
    if (client == nullptr)
    {
        lastError = "Cannot connect to the JACK server";
        return;
    }

    serverSampleRate = (double) jack.get_sample_rate (client);
    serverBufferSize.store (jack.get_buffer_size (client), std::memory_order_relaxed);
    for (const auto& port : portsOfClient (jack, client, outputClient, false))
        outputChannelNames.add (shortNameOf (port));
    for (const auto& port : portsOfClient (jack, client, inputClient, true))
        inputChannelNames.add (shortNameOf (port));

    // JACK takes its callbacks only while the client is inactive.
    jack.set_process_callback (client, process, this);
    jack.set_buffer_size_callback (client, bufferSizeChanged, this);
    jack.set_port_connect_callback (client, portsConnected, this);
    // jackd calls the first alone when both are set, PipeWire's libjack only the second.
    jack.on_info_shutdown (client, serverShutDown, this);
    jack.on_shutdown (client, serverShutDownWithoutReason, this);
}

JackAudioDevice::~JackAudioDevice()
{
    close();
    // The one call that may reach a client whose server has gone: it frees what libjack holds for it.
    if (client != nullptr)
        jack.client_close (client);
}

juce::Array<double> JackAudioDevice::getAvailableSampleRates()
{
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
        return lastError = "The JACK server has gone away";
    }
    if (client == nullptr)
        return lastError;

    // The server sets the rate and the block size; a device asked for others runs at the server's.
    if (opened && usable (inputChannels, true) == activeInputs && usable (outputChannels, false) == activeOutputs)
        return {};
    close();

    lastError.clear();
    if (! registerPorts (outputChannels, false) || ! registerPorts (inputChannels, true))
    {
        unregisterPorts();
        return lastError = "JACK would not register the ports of " + juce::String (clientName);
    }

    if (jack.activate (client) != 0)
    {
        unregisterPorts();
        return lastError = "Cannot activate the JACK client";
    }

    opened = true;
    connectToDeviceClients();
    readConnections();
    return {};
}

juce::BigInteger JackAudioDevice::usable (const juce::BigInteger& channels, bool input) const
{
    const auto count = (input ? inputChannelNames : outputChannelNames).size();
    auto result = channels;
    result.setRange (count, std::max (0, channels.getHighestBit() + 1 - count), false);
    return result;
}

bool JackAudioDevice::registerPorts (const juce::BigInteger& channels, bool input)
{
    const auto& names = input ? inputChannelNames : outputChannelNames;
    auto& ports = input ? inputPorts : outputPorts;
    auto& active = input ? activeInputs : activeOutputs;
    active.clear();
    for (int channel = 0; channel < names.size(); ++channel)
    {
        if (! channels[channel])
            continue;
        auto* port = jack.port_register (client, portName (input ? "in_" : "out_", channel).toRawUTF8(),
                                         JACK_DEFAULT_AUDIO_TYPE, input ? JackPortIsInput : JackPortIsOutput, 0);
        if (port == nullptr)
            return false;
        ports.push_back (port);
        active.setBit (channel);
    }

    // Sized here, so the process callback only fills them in.
    inputBuffers.assign (inputPorts.size(), nullptr);
    outputBuffers.assign (outputPorts.size(), nullptr);
    return true;
}

void JackAudioDevice::connectToDeviceClients()
{
    const auto ourName = [this] (jack_port_t* port) { return jack.port_name (port); };
    const auto outputs = portsOfClient (jack, client, outputClient, false);
    for (int i = 0, channel = 0; channel < outputs.size(); ++channel)
        if (activeOutputs[channel])
            jack.connect (client, ourName (outputPorts[(size_t) i++]), outputs[channel].toRawUTF8());

    const auto inputs = portsOfClient (jack, client, inputClient, true);
    for (int i = 0, channel = 0; channel < inputs.size(); ++channel)
        if (activeInputs[channel])
            jack.connect (client, inputs[channel].toRawUTF8(), ourName (inputPorts[(size_t) i++]));
}

void JackAudioDevice::close()
{
    stop();
    if (! opened)
        return;
    opened = false;

    if (serverIsThere())
    {
        jack.deactivate (client);
        unregisterPorts();
    }
    // Else the server took the ports with it, and the client's close frees what is left: until then the
    // port lists stay as they are.
    activeInputs.clear();
    activeOutputs.clear();
}

void JackAudioDevice::unregisterPorts()
{
    for (auto* port : inputPorts)
        jack.port_unregister (client, port);
    for (auto* port : outputPorts)
        jack.port_unregister (client, port);
    inputPorts.clear();
    outputPorts.clear();
}

void JackAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened || newCallback == nullptr || newCallback == callback)
        return;

    newCallback->audioDeviceAboutToStart (this);
    swapCallback (newCallback);
}

void JackAudioDevice::stop()
{
    swapCallback (nullptr);
}

void JackAudioDevice::swapCallback (juce::AudioIODeviceCallback* newCallback)
{
    // Taking the lock waits for a callback under way: once it is swapped, the previous one is called no more.
    juce::AudioIODeviceCallback* previous = nullptr;
    {
        const juce::SpinLock::ScopedLockType lock (callbackLock);
        previous = std::exchange (callback, newCallback);
    }
    if (previous != nullptr)
        previous->audioDeviceStopped();
}

bool JackAudioDevice::isPlaying()
{
    const juce::SpinLock::ScopedLockType lock (callbackLock);
    return callback != nullptr && ! serverWentAway();
}

int JackAudioDevice::latencyOf (const std::vector<jack_port_t*>& ports, jack_latency_callback_mode_t mode) const
{
    if (! opened || ! serverIsThere())
        return 0;
    jack_nframes_t latency = 0;
    for (auto* port : ports)
    {
        jack_latency_range_t range {};
        jack.port_get_latency_range (port, mode, &range);
        latency = std::max (latency, range.max);
    }
    return (int) latency;
}

int JackAudioDevice::getOutputLatencyInSamples()
{
    return latencyOf (outputPorts, JackPlaybackLatency);
}

int JackAudioDevice::getInputLatencyInSamples()
{
    return latencyOf (inputPorts, JackCaptureLatency);
}

//==============================================================================
// JACK's process thread: no lock it waits for, no allocation, no libjack call but the port buffers.
int JackAudioDevice::process (jack_nframes_t frames, void* arg)
{
    auto& device = *static_cast<JackAudioDevice*> (arg);
    for (size_t i = 0; i < device.inputPorts.size(); ++i)
        device.inputBuffers[i] = static_cast<const float*> (device.jack.port_get_buffer (device.inputPorts[i], frames));
    for (size_t i = 0; i < device.outputPorts.size(); ++i)
        device.outputBuffers[i] = static_cast<float*> (device.jack.port_get_buffer (device.outputPorts[i], frames));

    const juce::SpinLock::ScopedTryLockType lock (device.callbackLock);
    if (lock.isLocked() && device.callback != nullptr)
    {
        device.callback->audioDeviceIOCallbackWithContext (device.inputBuffers.data(), (int) device.inputBuffers.size(),
                                                           device.outputBuffers.data(), (int) device.outputBuffers.size(),
                                                           (int) frames, {});
        return 0;
    }

    for (auto* buffer : device.outputBuffers)
        std::fill (buffer, buffer + frames, 0.0f);
    return 0;
}

int JackAudioDevice::bufferSizeChanged (jack_nframes_t frames, void* arg)
{
    static_cast<JackAudioDevice*> (arg)->serverBufferSize.store (frames, std::memory_order_relaxed);
    return 0;
}

void JackAudioDevice::portsConnected (jack_port_id_t, jack_port_id_t, int, void* arg)
{
    static_cast<JackAudioDevice*> (arg)->connectionsChanged.store (true, std::memory_order_release);
}

void JackAudioDevice::serverShutDown (jack_status_t, const char* reason, void* arg)
{
    // libjack's own thread, which libjack may end while it runs: record and return, nothing more.
    auto& device = *static_cast<JackAudioDevice*> (arg);
    std::strncpy (device.goneReason, reason != nullptr ? reason : "", sizeof (device.goneReason) - 1);
    device.serverGone.store (true, std::memory_order_release);
}

void JackAudioDevice::serverShutDownWithoutReason (void* arg)
{
    static_cast<JackAudioDevice*> (arg)->serverGone.store (true, std::memory_order_release);
}

//==============================================================================
juce::String JackAudioDevice::serverGoneReason() const
{
    if (! serverWentAway())
        return {};
    const auto reason = juce::String::fromUTF8 (goneReason).trim();
    return reason.isNotEmpty() ? reason : juce::String ("the JACK server closed the connection");
}

void JackAudioDevice::followConnections()
{
    if (opened && serverIsThere() && connectionsChanged.exchange (false, std::memory_order_acq_rel))
        readConnections();
}

void JackAudioDevice::readConnections()
{
    JackConnections now;
    for (const auto* ports : { &outputPorts, &inputPorts })
    {
        for (auto* port : *ports)
        {
            const auto ours = shortNameOf (juce::String::fromUTF8 (jack.port_name (port))).toStdString();
            if (const char** peers = jack.port_get_all_connections (client, port))
            {
                for (int i = 0; peers[i] != nullptr; ++i)
                    now.push_back ({ ours, peers[i] });
                jack.free (peers);
            }
        }
    }

    for (const auto& known : knownConnections)
        if (jack.port_by_name (client, known.peer.c_str()) == nullptr
            && std::find (now.begin(), now.end(), known) == now.end())
            now.push_back (known);

    knownConnections = std::move (now);
}

void JackAudioDevice::restoreConnections (const JackConnections& remembered)
{
    if (! opened || ! serverIsThere())
        return;

    for (auto* port : outputPorts)
        jack.port_disconnect (client, port);
    for (auto* port : inputPorts)
        jack.port_disconnect (client, port);

    for (const auto& connection : remembered)
    {
        const auto ours = juce::String (clientName) + ":" + juce::String::fromUTF8 (connection.port.c_str());
        auto* port = jack.port_by_name (client, ours.toRawUTF8());
        auto* peer = jack.port_by_name (client, connection.peer.c_str());
        if (port == nullptr || peer == nullptr)
            continue;
        if ((jack.port_flags (port) & JackPortIsOutput) != 0)
            jack.connect (client, ours.toRawUTF8(), connection.peer.c_str());
        else
            jack.connect (client, connection.peer.c_str(), ours.toRawUTF8());
    }

    knownConnections = remembered;
    readConnections();
    connectionsChanged.store (false, std::memory_order_release);
}

//==============================================================================
JackAudioDeviceType::JackAudioDeviceType (const JackLibrary* library)
    : juce::AudioIODeviceType (typeName), jack (library)
{
}

void JackAudioDeviceType::scanForDevices()
{
    inputNames.clear();
    outputNames.clear();
    if (jack == nullptr || clientsOfGoneServers.load (std::memory_order_acquire) > 0)
        return;
    if (auto* client = openClient (*jack, lookingClientName))
    {
        listDeviceClients (*jack, client, inputNames, outputNames);
        jack->client_close (client);
    }
}

juce::StringArray JackAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackAudioDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return getDeviceNames (forInput).isEmpty() ? -1 : 0;
}

int JackAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr ? getDeviceNames (asInput).indexOf (device->getName()) : -1;
}

juce::AudioIODevice* JackAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                         const juce::String& inputDeviceName)
{
    if (jack == nullptr || (outputDeviceName.isEmpty() && inputDeviceName.isEmpty())
        || clientsOfGoneServers.load (std::memory_order_acquire) > 0)
        return nullptr;
    if (adopted != nullptr && adopted->outputClient == outputDeviceName && adopted->inputClient == inputDeviceName)
        return adopted.release();
    adopted.reset();
    return new JackAudioDevice (*jack, outputDeviceName, inputDeviceName);
}

jack_client_t* JackAudioDeviceType::takeClientOfGoneServer (JackAudioDevice& device)
{
    auto* client = device.takeClientOfGoneServer();
    if (client != nullptr)
        clientsOfGoneServers.fetch_add (1, std::memory_order_acq_rel);
    return client;
}

void JackAudioDeviceType::closeClientOfGoneServer (jack_client_t* client)
{
    if (client == nullptr)
        return;
    jack->client_close (client);
    clientsOfGoneServers.fetch_sub (1, std::memory_order_acq_rel);
}

std::optional<JackAudioDeviceType::Reopened> JackAudioDeviceType::reopen (const juce::AudioDeviceManager::AudioDeviceSetup& setup,
                                                                         const JackConnections& connections) const
{
    if (jack == nullptr)
        return std::nullopt;
    Reopened reopened;
    reopened.device = std::make_unique<JackAudioDevice> (*jack, setup.outputDeviceName, setup.inputDeviceName);
    auto& device = *reopened.device;
    if (device.client == nullptr)
        return std::nullopt;

    listDeviceClients (*jack, device.client, reopened.inputNames, reopened.outputNames);
    if ((setup.outputDeviceName.isNotEmpty() && ! reopened.outputNames.contains (setup.outputDeviceName))
        || (setup.inputDeviceName.isNotEmpty() && ! reopened.inputNames.contains (setup.inputDeviceName)))
        return std::nullopt; // the server is up, its sound card not yet
    if (device.open (setup.inputChannels, setup.outputChannels, setup.sampleRate, setup.bufferSize).isNotEmpty())
        return std::nullopt;
    device.restoreConnections (connections);
    return reopened;
}

void JackAudioDeviceType::adopt (Reopened reopened)
{
    inputNames = std::move (reopened.inputNames);
    outputNames = std::move (reopened.outputNames);
    adopted = std::move (reopened.device);
}
} // namespace vesk::host
