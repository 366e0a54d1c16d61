#pragma once

#include "app/vesk-rack-app/host/JackClientThread.h"
#include "app/vesk-rack-app/host/JackLibrary.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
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

    Threads: the JACK thread (JackClientThread) opens the client and closes it. What libjack calls for the
    client (JackDeviceCallbacks, JackShutdownNotice) lives with the client, so the device may be freed before
    that close. Everything else runs on the message thread, which gives the client up once the server has
    gone: after that no call reaches libjack for it but the JACK thread's close. */
class JackAudioDevice : public juce::AudioIODevice
{
public:
    static constexpr const char* clientName = "Vesk Rack";
    /** The error when no server answered the client's open, and when the server went away. */
    static constexpr const char* noServerError = "Cannot connect to the JACK server";
    static constexpr const char* serverGoneError = "The JACK server has gone away";

    /** Takes a client the JACK thread opened, and closes it there; without one, getLastError says why
        (noClientError). Any thread: a device made on another thread is used on the message thread from
        then on. */
    JackAudioDevice (std::shared_ptr<JackClientThread> clients, JackClient client, const juce::String& outputClient,
                     const juce::String& inputClient, const juce::String& noClientError = noServerError);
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

    int getCurrentBufferSizeSamples() override { return (int) heard->serverBufferSize.load (std::memory_order_relaxed); }
    double getCurrentSampleRate() override { return serverSampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;

    /** Gives up the client, for the JACK thread to close (JackAudioDeviceType::letGoOf); the device then
        asks nothing more of libjack. */
    JackClient giveUpClient() { return std::exchange (client, {}); }

    /** True once JACK has said that its server went away; the reason is then in serverGoneReason. */
    bool serverWentAway() const { return notice != nullptr && notice->received(); }
    juce::String serverGoneReason() const { return notice != nullptr ? notice->reason() : juce::String(); }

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
    bool serverIsThere() const { return client.handle != nullptr && ! serverWentAway(); }
    int latencyOf (const std::vector<jack_port_t*>& ports, jack_latency_callback_mode_t mode) const;

    const std::shared_ptr<JackClientThread> clients;
    const JackLibrary& jack;
    const juce::String outputClient, inputClient;
    JackClient client;
    // The client's, kept once the client is given up: libjack's threads write into them until its close.
    const std::shared_ptr<JackShutdownNotice> notice;
    const std::shared_ptr<JackDeviceCallbacks> heard;
    juce::StringArray outputChannelNames, inputChannelNames; // the device clients' port short names
    double serverSampleRate = 0.0;
    juce::String lastError;
    bool opened = false;
    juce::BigInteger activeInputs, activeOutputs;

    JackConnections knownConnections; // message thread

    JUCE_DECLARE_NON_COPYABLE (JackAudioDevice)
};

/** "JACK": the clients of the running JACK server, those with physical ports first, as the JACK thread last
    listed them. Without libjack, or without a server, it has no devices. */
class JackAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "JACK";
    /** What the status bar and Setup say once the JACK thread has been caught in libjack for a while. */
    static constexpr const char* notAnsweringText = "JACK is not answering. Save the set and restart Vesk Rack.";

    /** Takes the library that JackLibrary::get gives; null makes a type with no devices. */
    explicit JackAudioDeviceType (const JackLibrary* jack);
    ~JackAudioDeviceType() override;

    /** Asks the JACK thread to list the server's clients again and returns at once: takeListsChanged tells
        when the lists changed. Only the type's first scan waits for the list (5 s at most), so the device
        manager finds a server that answers at start-up. */
    void scanForDevices() override;
    /** What the JACK thread listed last; nothing while a client of a gone server is open. */
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    /** The device a reopen left for these names, else one whose client the JACK thread opens meanwhile (the
        wait is bounded, and none at all while that thread is caught with a gone server). */
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** Message thread: true once since the lists last changed. */
    bool takeListsChanged();
    /** Whether the last listing reached a server. */
    bool foundServer() const;
    /** Whether a device of the name was listed before, by the latest listing that found any: one the user
        may choose around a server that has just gone. */
    bool listedBefore (const juce::String& deviceName, bool input) const;
    /** The first device that listing named, the one a server that answers again is played on by default. */
    juce::String defaultListedBefore (bool input) const;
    /** Whether a device's error says that no server answered, rather than that the device was refused. */
    static bool meansServerAway (const juce::String& error);

    /** Message thread: while one lives, createDevice opens no client and gives a device that says so. The
        device manager makes devices of a type it switches to, to look at their sample rates and to open its
        defaults; a switch that is to open a device of its own after it waits for no client before that. */
    class OpensHeld
    {
    public:
        explicit OpensHeld (JackAudioDeviceType* type) : held (type) { if (held != nullptr) held->opensHeld = true; }
        ~OpensHeld() { if (held != nullptr) held->opensHeld = false; }

    private:
        JackAudioDeviceType* const held;
        JUCE_DECLARE_NON_COPYABLE (OpensHeld)
    };
    /** True while the JACK thread has been inside one call to libjack for a few seconds. */
    bool notAnswering() const;
    /** What went wrong on the JACK thread, for the log. */
    juce::StringArray takeReports();

    /** A device opened on the JACK thread on a server that answers again: the server's clients as a scan
        lists them, and the device, open with the setup's channels and connected as remembered. */
    struct Reopened
    {
        juce::StringArray inputNames, outputNames;
        std::unique_ptr<JackAudioDevice> device;
    };
    /** The JACK thread tries about once a second to reopen the setup, until it does or stopReopening;
        never starts a server. The connections are put back when known; else those made on open stay. */
    void startReopening (const juce::AudioDeviceManager::AudioDeviceSetup& setup,
                         const std::optional<JackConnections>& connections);
    void stopReopening();
    /** Message thread: the device the JACK thread reopened, once it has. */
    std::optional<Reopened> takeReopened();
    /** JACK thread: one try. Empty while no server answers, or when the device does not open. */
    static std::optional<Reopened> reopen (const std::shared_ptr<JackClientThread>& clients,
                                           const juce::AudioDeviceManager::AudioDeviceSetup& setup,
                                           const std::optional<JackConnections>& connections);
    /** Message thread: takes the lists, and keeps the device for the next createDevice of its names. */
    void adopt (Reopened reopened);

    /** Message thread: hands the client of a device whose server went away to the JACK thread to close.
        Until it is closed the type lists nothing, and nothing opens. */
    void letGoOf (JackAudioDevice& device);

private:
    /** The lists and the reopened device, shared with the work the JACK thread may still be doing after
        the type has gone. */
    struct Found
    {
        mutable std::mutex lock;
        std::condition_variable listed;
        juce::StringArray inputNames, outputNames;
        juce::StringArray listedInputs, listedOutputs; // what the latest listing that found any named
        int scans = 0;
        bool scanPosted = false, changed = false, serverFound = false;
        std::optional<Reopened> reopened;
        // Whether the repeating reopen's result is still wanted; a try that finds it is not closes it again.
        std::shared_ptr<bool> reopenWanted;

        /** New lists, and whether a server answered; scanned counts a scan done and wakes the first scan's
            wait. */
        void store (juce::StringArray inputs, juce::StringArray outputs, bool serverAnswered, bool scanned = false);
    };

    /** A scan, on the JACK thread: the server's clients, listed through a client of ours that is open, else
        through one opened for it and closed again. */
    static void listOnJackThread (Found& found, JackClientThread& clients);

    const std::shared_ptr<JackClientThread> clients; // null without libjack
    const std::shared_ptr<Found> found = std::make_shared<Found>();
    bool scannedBefore = false; // message thread
    bool opensHeld = false;     // message thread
    std::unique_ptr<JackAudioDevice> adopted;
};
} // namespace vesk::host
