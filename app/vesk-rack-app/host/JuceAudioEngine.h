#pragma once

#include "app/vesk-rack-app/host/GraphConfig.h"
#include "app/vesk-rack-app/host/MasterProcessor.h"
#include "core/Rack.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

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
    /** Frees retired graphs the audio thread has moved past (callbackCount >= stamp + 2). */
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
        does not open is logged and the previous one reopened, so a missing input never costs the output. */
    void setInputDevice (const juce::String& name, JucePluginHost& host, const vesk::core::Rack& rack);
    void setOutputDevice (const juce::String& name, JucePluginHost& host, const vesk::core::Rack& rack);
    /** What keeps the rack from being heard: empty while the device plays; "No audio output" with no
        device open; else "Audio device stopped: " and the reason (a JACK server that went away, say). */
    std::string outputProblem() const;
    std::string currentInputDeviceName() const;
    std::string currentOutputDeviceName() const;
    std::vector<std::string> inputDeviceNames();
    std::vector<std::string> outputDeviceNames();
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
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player { false };
    juce::Array<juce::MidiDeviceInfo> midiInputs; // the MIDI inputs the engine opened
    AutoOff autoOff;
    std::unique_ptr<vesk::host::MasterProcessor> master;
    std::shared_ptr<vesk::host::GraphConfig> current; // the published graph; owns what currentConfig points at
    std::vector<RetiredConfig> retired;               // replaced graphs the audio thread may still be reading

private:
    void changeDevice (const juce::AudioDeviceManager::AudioDeviceSetup& setup, JucePluginHost& host,
                       const vesk::core::Rack& rack);
    /** Opens the setup; when it fails, logs why and opens the previous setup again. */
    void openDevice (const juce::AudioDeviceManager::AudioDeviceSetup& setup,
                     const juce::AudioDeviceManager::AudioDeviceSetup& previous);
    /** Prepares, hands the play head to and prewarms every instance of the graph that needs it. */
    void prepareNewInstances (const vesk::host::GraphConfig& graph);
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

    JUCE_DECLARE_NON_COPYABLE (JuceAudioEngine)
};
