#pragma once

#include "app/vesk-rack-app/host/GraphConfig.h"
#include "app/vesk-rack-app/host/JackAudioDevice.h"
#include "app/vesk-rack-app/host/MasterProcessor.h"
#include "core/Rack.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class JucePluginHost;

/** A graph that is no longer current, kept until the audio thread can no longer be reading it. */
struct RetiredConfig
{
    std::shared_ptr<vesk::host::GraphConfig> config;
    std::uint64_t retiredAt = 0; // the master's callbackCount read right after the replacing store
};

/** One entry of the live-input menu. */
struct InputChannelChoice
{
    std::string label;        // UTF-8, e.g. "In 1/2" or "In 5 (mono)"
    std::int32_t channel = 0; // first input channel, 0-based
};

/** Connects the rack to the sound card: the device, the player running the master processor, every MIDI
    input present at start-up, and the track graph handed to the audio thread without locks.
    Every operation runs on the message thread; the audio thread only sees the master's atomics and the
    graph published into it (see MasterProcessor for the hand-over). */
class JuceAudioEngine
{
public:
    /** Fires once after its delay; the action stays set after it ran. */
    class AutoOff : public juce::Timer
    {
    public:
        ~AutoOff() override = default;
        void timerCallback() override;

        std::function<void()> action;
    };

    /** JUCE's player, counting the starts a device gives it. Every start but the engine's own is the device
        restarting by itself, and leaves the instances released: the player releases the master (and so
        every instance) whenever the device stops or starts, but prepares only the master again. */
    class DevicePlayer : public juce::AudioProcessorPlayer
    {
    public:
        DevicePlayer() : juce::AudioProcessorPlayer (false) {}
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceStopped() override;

        // Whichever thread starts and stops the device writes these; the message thread reads them. Both
        // seq_cst: running is read against the store of a new graph (see deviceIsRunning).
        std::atomic<std::uint64_t> starts { 0 };
        // True from a start until the next stop has returned, that is until the player's last callback
        // has ended: while it is false nothing calls the master.
        std::atomic<bool> running { false };
    };

    /** The device types the engine offers: JACK first, so a JACK server that answers at start-up is the
        one played, then ALSA. */
    class DeviceManager : public juce::AudioDeviceManager
    {
    public:
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
    };

    /** Looks, on the message thread, at what the device did without the engine: a restart, another
        block size, a JACK server that went away or came back, connections made in a patchbay, new lists
        of JACK's clients, and what went wrong on the JACK thread. */
    class DeviceWatch : public juce::Timer
    {
    public:
        explicit DeviceWatch (JuceAudioEngine& engineToWatchFor) : engine (engineToWatchFor) {}
        void timerCallback() override { engine.followDevice(); }

    private:
        JuceAudioEngine& engine;
    };

    JuceAudioEngine() = default;
    ~JuceAudioEngine();

    /** Creates the master, opens the default devices (0 in, 2 out) and every MIDI input. Call once. */
    void initialise();

    /** Builds the 16 routes from the rack and the host's instances, prepares instances the current graph
        does not play yet, and publishes the result. An instance a graph the audio thread may still read
        holds is never prepared or released under a callback: the rebuild first waits (200 ms at most)
        until that graph can go. Each instance prepared runs one silent block with a panic here. */
    void rebuildGraph (JucePluginHost& host, const vesk::core::Rack& rack);
    void publishConfig (std::shared_ptr<vesk::host::GraphConfig> graph);
    /** Frees retired graphs the audio thread has moved past (callbackCount >= stamp + 2), and every one
        of them while nothing calls the master (no device, the device stopped, the player off it). */
    void purgeRetiredConfigs();
    /** Publishes 16 empty routes, so the next rebuild prepares every instance again (one that a retired
        graph may still be playing at the same figures excepted: that one is still prepared). */
    void clearGraph();

    /** Makes every parameter change set so far reach the processors of the host's plug-ins. Many VST3
        plug-ins take a change into their processor only in their next process call, and save the
        processor's state: a set save calls this right before JucePluginHost::saveAllStates. With the
        device running it waits (at most 200 ms) until the audio thread has run two more callbacks; every
        instance the audio thread cannot be playing then processes one silent block on this thread. */
    void flushParameterChanges (JucePluginHost& host);

    /** Reopen the device with the named input (32 channels) or output (2 channels), then rebuild. The
        graph is retired, and the player taken off the device, before the device reopens. A device that
        does not open is logged and the previous one reopened, so a missing input never costs the output.
        The name is one the device lists give, which names the device type too ("JACK: system"), or a bare
        device name as sets saved before hold it, looked for in the current type first. A device of
        another type switches the type. */
    void setInputDevice (const juce::String& name, JucePluginHost& host, const vesk::core::Rack& rack);
    void setOutputDevice (const juce::String& name, JucePluginHost& host, const vesk::core::Rack& rack);
    /** What keeps the rack from being heard: empty while the device plays; "Audio device stopped: " and
        the reason while a JACK server is away (the engine connects again once it answers) or a device has
        stopped; "No audio output" with no device open. When JACK's thread has been caught in libjack for
        a while, what to do about it instead. */
    std::string outputProblem() const;
    /** The current devices as the device lists name them ("ALSA: default"); "" for none. */
    std::string currentInputDeviceName() const;
    std::string currentOutputDeviceName() const;
    /** The devices of every type, each named after its type and itself ("JACK: system"): read afresh,
        but JACK's as last listed (a new listing sends a change message). */
    std::vector<std::string> inputDeviceNames();
    std::vector<std::string> outputDeviceNames();
    /** Whether Setup shows the device lists: while it does, with no JACK device open and no server found,
        a JACK server that starts is looked for, and offered once it answers (a change message). */
    void setDeviceListsShown (bool shown);
    /** Whether the name (a listed one or a bare one from an older set) finds an input device. */
    bool hasInputDevice (const juce::String& name);
    /** Stereo pairs of the open device's inputs, and a last mono entry when their number is odd. */
    std::vector<InputChannelChoice> inputChannelChoices();

    void setMidiTargetTrack (std::int32_t track);
    void updateMuteSolo (const vesk::core::Rack& rack);
    /** Requests a panic and cancels a pending test-note note-off. */
    void allNotesOff();
    /** Middle C on channel 1, released 2000 ms after the last call. */
    void playTestNote();
    /** Queues the message into the player's collector, where the MIDI inputs also arrive. */
    void sendMidi (const juce::MidiMessage& message);
    double tempo() const;
    void setTempo (double bpm);

    // Message thread only, all of them: the audio thread reaches the engine solely through the master's
    // atomics and the graph whose raw pointer sits in master->currentConfig.
    DeviceManager deviceManager;
    DevicePlayer player;
    juce::Array<juce::MidiDeviceInfo> midiInputs; // the MIDI inputs the engine opened
    AutoOff autoOff;
    DeviceWatch deviceWatch { *this }; // runs from initialise on
    std::unique_ptr<vesk::host::MasterProcessor> master;
    std::shared_ptr<vesk::host::GraphConfig> current; // the published graph; owns what currentConfig points at
    std::vector<RetiredConfig> retired;               // replaced graphs the audio thread may still be reading

private:
    /** A JACK setup whose server went away, kept until the engine has connected to the server again. */
    struct LostServer
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        std::optional<vesk::host::JackConnections> connections; // none known: those made on open stay
        juce::String reason;
    };

    /** A device type and one of its devices, as a device list names them. */
    struct DeviceChoice
    {
        juce::String type, device;
        bool serverGone = false; // a JACK device listed before its server went away
    };

    /** A device that restarted by itself, or now runs blocks of another size, gets every instance prepared
        again at its figures: the device-change sequence, without reopening the device. A JACK server that
        went away is let go of, and connected to again once it answers. */
    void followDevice();
    bool deviceBlockSizeChanged() const;
    /** Starts asking for a JACK server that the start-up scan found but whose device did not open. */
    void waitForServerThatWentAwayWhileConnecting (const juce::String& error);
    /** Closes the device of a server that went away, telling the player, and has the JACK thread close its
        client and ask for the server until it answers. */
    void letGoOfServer (vesk::host::JackAudioDevice& device, const juce::String& reason);
    /** True once the JACK device has reported playing for a few seconds without a single callback. */
    bool jackServerStoppedCalling();
    /** Logs what went wrong on the JACK thread; a change message when JACK's lists changed, or when the
        JACK thread stopped or started answering. */
    void followJackThread();
    /** Plays the device the JACK thread reopened, with the setup and connections the server had, and
        prepares every instance at the server's figures. */
    void connectToServerAgain (vesk::host::JackAudioDeviceType::Reopened reopened);
    void stopWaitingForServer();
    vesk::host::JackAudioDevice* currentJackDevice();
    vesk::host::JackAudioDeviceType* jackType();
    /** Takes the player off the device and puts it back, so the player prepares the master at the device's
        figures, then prepares every instance of the graph again on this thread and publishes it anew.
        whileOff runs while the player is off the device and nothing plays the graph. */
    void prepareEveryInstanceAgain (const std::function<void()>& whileOff = {});
    std::vector<std::string> deviceNames (bool input);
    /** The type and device a listed name, or a bare device name, finds; the device lists are read afresh. */
    std::optional<DeviceChoice> findDevice (const juce::String& name, bool input);
    std::string currentDeviceName (bool input) const;
    /** Once it returns no callback runs, none until putPlayerOnDevice: removing the player waits for a
        callback under way. */
    void takePlayerOffDevice();
    /** Adding the player prepares the master at the device's figures; that start is the engine's own. */
    void putPlayerOnDevice();
    /** Opens the named device of the type for input or output (the other side stays, within one type). A
        JACK device whose server does not answer is waited for, as after a stop; another device that does
        not open leaves the previous one playing. */
    void chooseDevice (const juce::String& name, bool input, JucePluginHost& host, const vesk::core::Rack& rack);
    /** Opens the setup in the current type; the device manager's error, empty when it plays. */
    juce::String openDevice (const juce::AudioDeviceManager::AudioDeviceSetup& setup);
    /** Opens the previous type and setup again after a choice that did not open. */
    void openPreviousDevice (const juce::String& type, const juce::String& previousType,
                             const juce::AudioDeviceManager::AudioDeviceSetup& previous);
    /** Closes the device and has the JACK setup chosen wait for its server, as one that went away; the
        caller starts the JACK thread asking for it. */
    void waitForServer (juce::AudioDeviceManager::AudioDeviceSetup setup, const juce::String& reason);
    /** Whether the setup names the devices of the JACK server the engine is waiting for. */
    bool isLostSetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup) const;
    /** Lets go of the current JACK device's server when it has gone: what the watch does next. */
    void letGoOfGoneServer();
    /** While the device lists are shown and no JACK server answers, asks about once a second for one. */
    void lookForJackServer();
    /** Makes the type current without opening anything; its default devices fill the setup's other side. */
    void switchDeviceType (const juce::String& type);
    /** Prepares, hands the play head to and prewarms every instance of the graph that needs it. */
    void prepareNewInstances (const vesk::host::GraphConfig& graph);
    /** Whether a callback may run the master: false once the player has heard of a stop, or without an
        open device. */
    bool deviceIsRunning() const;
    /** Until the count has moved on by `callbacks`, or the limit has passed (a stalled device). */
    void waitForCallbacks (std::uint64_t callbacks, int timeLimitMs) const;
    /** Until the count reaches `count`, the device stops, or the limit has passed (a stalled device). */
    void waitForCount (std::uint64_t count, int timeLimitMs) const;
    /** Retired graphs a callback may still be reading: none while no device runs. */
    std::vector<const RetiredConfig*> retiredGraphsTheAudioThreadMayRead() const;
    /** The latest stamp among those graphs that hold the instance; none when no graph holds it. */
    static std::optional<std::uint64_t> lastRetiredGraphHolding (const std::vector<const RetiredConfig*>& graphs,
                                                                 const juce::AudioPluginInstance& instance);
    /** The instances of the current graph and of every retired graph a callback may still be reading. */
    std::vector<const juce::AudioPluginInstance*> instancesTheAudioThreadMayPlay() const;
    std::uint64_t callbacksSoFar() const; // 0 without a master
    /** The figures new instances are prepared at: the master's, else 44100 Hz and 512 samples. */
    double preparedSampleRate() const;
    int preparedBlockSize() const;

    std::uint64_t startsMade = 0; // player.starts once the engine's own starts are counted; message thread
    std::optional<LostServer> lostServer; // message thread; the JACK thread asks for the server meanwhile
    bool jackAnswering = true;            // message thread: what followJackThread last saw
    std::uint64_t callbacksSeen = 0;      // message thread: the count jackServerStoppedCalling last saw,
    juce::uint32 callbacksSeenAt = 0;     // and when it last moved (0: not watching)
    bool deviceListsShown = false;        // message thread
    juce::uint32 lookedForServerAt = 0;   // message thread: when lookForJackServer last asked

    JUCE_DECLARE_NON_COPYABLE (JuceAudioEngine)
};
