#pragma once

#include "app/vesk-rack-app/host/JackLibrary.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::host
{
/** One connection of a port of ours: its short name ("out_1") and the full name of the port at the other
    end ("system:playback_1"). */
struct JackConnection
{
    std::string port;
    std::string peer;

    bool operator== (const JackConnection& other) const { return port == other.port && peer == other.peer; }
};

using JackConnections = std::vector<JackConnection>;

/** The program as one JACK client, "Vesk Rack". Its device names are the JACK clients it plays into
    (outputs) and records from (inputs); its channels are those clients' ports, and its own ports are
    named "out_1", "in_1" and so on after the channels they serve.

    Threads: the process callback runs on JACK's thread and only hands the port buffers to the callback it
    was started with. JACK tells of a buffer-size change, of connections that changed and of its server
    going away on threads of its own; each of those only stores an atomic. Everything else runs on the
    message thread, which closes the client once the server has gone: after that no call but the
    client's close reaches libjack. */
class JackAudioDevice : public juce::AudioIODevice
{
public:
    static constexpr const char* clientName = "Vesk Rack";

    /** Opens the client; getLastError says why when no server answers. Any thread: a device made on
        another thread is used on the message thread from then on. */
    JackAudioDevice (const JackLibrary& jack, const juce::String& outputClient, const juce::String& inputClient);
    ~JackAudioDevice() override;

    juce::StringArray getOutputChannelNames() override { return outputChannelNames; }
    juce::StringArray getInputChannelNames() override { return inputChannelNames; }
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }

    /** Nothing to do when it is open with these channels already. */
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override { return (int) serverBufferSize.load (std::memory_order_relaxed); }
    double getCurrentSampleRate() override { return serverSampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;

    /** Gives up the client of a server that went away, for JackAudioDeviceType::closeClientOfGoneServer to
        close off the message thread; the device then closes no client. */
    jack_client_t* takeClientOfGoneServer() { return std::exchange (client, nullptr); }

    /** True once JACK has said that its server went away; the reason is then in serverGoneReason. */
    bool serverWentAway() const { return serverGone.load (std::memory_order_acquire); }
    juce::String serverGoneReason() const;

    /** Reads our ports' connections again when JACK has said that connections changed. A connection whose
        other end has left the server is kept: those go first when a server shuts down, and they are to come
        back with it. */
    void followConnections();
    /** What followConnections last read. */
    const JackConnections& connections() const { return knownConnections; }
    /** Puts our ports' connections back as they were: those made on open go, each remembered one whose
        ports both exist now is made. */
    void restoreConnections (const JackConnections& remembered);

private:
    friend class JackAudioDeviceType;

    static int process (jack_nframes_t frames, void* device);
    static int bufferSizeChanged (jack_nframes_t frames, void* device);
    static void portsConnected (jack_port_id_t, jack_port_id_t, int, void* device);
    static void serverShutDown (jack_status_t, const char* reason, void* device);
    static void serverShutDownWithoutReason (void* device);

    /** A port of ours for each channel asked for that the device client has; false when JACK would not
        register one. */
    bool registerPorts (const juce::BigInteger& channels, bool input);
    juce::BigInteger usable (const juce::BigInteger& channels, bool input) const;
    /** The callback the process callback runs from now on; the one it replaces hears that it stopped. */
    void swapCallback (juce::AudioIODeviceCallback* newCallback);
    void connectToDeviceClients();
    void readConnections();
    void unregisterPorts();
    /** Whether libjack may still be called for this client: never once the client has been given up. */
    bool serverIsThere() const { return client != nullptr && ! serverWentAway(); }
    int latencyOf (const std::vector<jack_port_t*>& ports, jack_latency_callback_mode_t mode) const;

    const JackLibrary& jack;
    const juce::String outputClient, inputClient;
    jack_client_t* client = nullptr;
    juce::StringArray outputChannelNames, inputChannelNames; // the device clients' port short names
    double serverSampleRate = 0.0;
    juce::String lastError;
    bool opened = false;

    // Written on the message thread while the client is inactive or the callback lock is held; read in
    // the process callback.
    std::vector<jack_port_t*> inputPorts, outputPorts;
    std::vector<const float*> inputBuffers;
    std::vector<float*> outputBuffers;
    juce::BigInteger activeInputs, activeOutputs;

    // The process callback holds it while it runs the callback and only tries for it, so it never waits;
    // the message thread holds it to swap the callback, and so waits for a callback under way.
    juce::SpinLock callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;

    // JACK's threads write these; the message thread reads them.
    std::atomic<jack_nframes_t> serverBufferSize { 0 };
    std::atomic<bool> connectionsChanged { false };
    std::atomic<bool> serverGone { false }; // release after goneReason is written, acquire before it is read
    char goneReason[256] {};

    JackConnections knownConnections; // message thread

    JUCE_DECLARE_NON_COPYABLE (JackAudioDevice)
};

/** "JACK": the clients of the running JACK server, those with physical ports first. Without libjack, or
    without a server, it has no devices. */
class JackAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "JACK";

    /** Takes the library that JackLibrary::get gives; null makes a type with no devices. */
    explicit JackAudioDeviceType (const JackLibrary* jack);

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** A device opened, off the message thread, on a server that answers again: the server's clients as a
        scan lists them, and the device, open with the setup's channels and connected as remembered. */
    struct Reopened
    {
        juce::StringArray inputNames, outputNames;
        std::unique_ptr<JackAudioDevice> device;
    };
    /** Any thread; never starts a server. Empty while no server answers, or when the device does not open. */
    std::optional<Reopened> reopen (const juce::AudioDeviceManager::AudioDeviceSetup& setup,
                                    const JackConnections& connections) const;
    /** Message thread: takes the lists, and keeps the device for the next createDevice of its names. */
    void adopt (Reopened reopened);

    /** Message thread: takes the client of a device whose server went away. Until closeClientOfGoneServer
        has closed it, the type lists no devices and opens no client: jackd's libjack breaks a client
        opened while a dead one is still being closed. */
    jack_client_t* takeClientOfGoneServer (JackAudioDevice& device);
    /** Any thread: closes a client taken so. It takes a while (libjack lets go of the server's shared
        memory then), so not on the message thread. */
    void closeClientOfGoneServer (jack_client_t* client);

private:
    const JackLibrary* const jack;
    std::atomic<int> clientsOfGoneServers { 0 }; // taken on the message thread, closed on another
    juce::StringArray inputNames, outputNames;
    std::unique_ptr<JackAudioDevice> adopted;
};
} // namespace vesk::host
