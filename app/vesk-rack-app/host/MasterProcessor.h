#pragma once

#include "app/vesk-rack-app/host/GraphConfig.h"
#include "app/vesk-rack-app/host/HeldNoteTable.h"
#include "app/vesk-rack-app/host/TempoPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace vesk::host
{
/** The one processor the audio device plays: each callback it runs the 16 track chains of the latest
    published GraphConfig on private stereo buffers, feeds live input and MIDI to the tracks that take
    them, applies mute and solo and sums the audible tracks into the stereo output.

    No processor is handed more samples than blockSize, the size everything was prepared for: a device
    that calls back with more (a JACK server whose buffer size grew, until the engine has prepared again) is
    played in pieces of at most that size, each with its own MIDI, input, output and play-head step.

    Played MIDI goes to the target track's voice, except what ends a note: a note-off goes to the track
    whose voice took the note-on, and a sustain-pedal release to every track pressed since the last
    release (see HeldNoteTable), so a track change never leaves a note hanging.

    Hand-over: the message thread (the engine) talks to the callback only through the atomics below.
    The callback loads currentConfig first and only then increments callbackCount; the engine stores a
    new pointer first and only then reads callbackCount to stamp the graph it replaced, and frees that
    graph once the count has reached stamp + 2. Both pairs are sequentially consistent: the two threads
    each write one of the two variables and read the other, which acquire/release alone does not order.
    The callback never locks, allocates, logs or waits once prepareToPlay has sized its buffers. */
class MasterProcessor : public juce::AudioProcessor
{
public:
    MasterProcessor();
    ~MasterProcessor() override = default;

    const juce::String getName() const override { return "VeskMaster"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Builds the two panics below and fills panicMidi with the first, which sizes its storage for both. */
    void buildPanicBuffer();

    /** On each of the 16 channels: all-sound-off, all-notes-off and a note-off for every note, 2080
        events. A processor running in this process takes them as they are. */
    static void addPanicMessages (juce::MidiBuffer& midi);
    /** A note-off for every note on each of the 16 channels, 2048 events. JUCE 7's VST3 host gives a
        plug-in no more than 2048 events a block and never hands it controllers 120 and 123 as events
        (they become parameter changes, when the plug-in maps them at all), so note-offs alone stop every
        note of a VST3 voice, all of them within one block. */
    static void addVst3PanicMessages (juce::MidiBuffer& midi);

    // Message thread stores (engine publish, seq_cst); audio thread loads once per callback (seq_cst).
    // Not owning: the engine keeps the graph alive.
    std::atomic<GraphConfig*> currentConfig { nullptr };
    // Audio thread increments at each callback's start (seq_cst); message thread reads it (seq_cst).
    std::atomic<std::uint64_t> callbackCount { 0 };
    // Message thread stores (release); audio thread loads (acquire).
    std::atomic<std::int32_t> midiTargetTrack { 0 };
    // Low 32 bits solo, high 32 bits mute, bit i / 32 + i = track i. Message thread stores (release);
    // audio thread loads it once per callback (acquire), so mute and solo are always seen together.
    std::atomic<std::uint64_t> muteSoloMask { 0 };
    // Message thread stores true (release); the audio thread takes it with an exchange (acq_rel).
    std::atomic<bool> panicRequested { false };
    // Written by prepareToPlay (release); read by the message thread when preparing instances (acquire)
    // and by the callback, which the player never runs beside prepareToPlay.
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<std::int32_t> blockSize { 512 };
    // Samples of the latest device callback. Audio thread stores (relaxed); the message thread compares it with blockSize.
    std::atomic<std::int32_t> callbackBlockSize { 0 };

    // Audio thread only (and prepareToPlay, which the player never runs beside a callback). Sized by
    // prepareToPlay; the callback only changes their visible length and never grows them.
    std::array<juce::AudioBuffer<float>, kGraphTrackCount> trackBuffers;
    juce::AudioBuffer<float> inputBuffer;
    std::array<juce::MidiBuffer, kGraphTrackCount> trackMidi; // one piece's MIDI for each track's voice
    juce::MidiBuffer emptyMidi;
    juce::MidiBuffer panicMidi; // what a voice is given in a panic block, copied from one of the two below
    // Built by prepareToPlay and only read afterwards: a plug-in may rewrite the MIDI buffer it is given
    // (JUCE's VST3 host puts the plug-in's output there), so each voice gets a fresh copy.
    juce::MidiBuffer panicMessages;
    juce::MidiBuffer vst3PanicMessages;

    TempoPlayHead tempoPlayHead;

private:
    /** Plays samples [offset, offset + length) of the callback; length is at most blockSize. target is -1
        when no voice takes played MIDI. */
    void processPiece (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                       juce::MidiBufferIterator& nextEvent, int offset, int length, bool lastPiece,
                       const GraphConfig* config, bool panic, int target, std::uint64_t muteSolo);
    /** Puts the piece's events into trackMidi, each where the note table sends it, timed from the piece's
        start. nextEvent moves past what it took. */
    void routeMidi (const juce::MidiBuffer& midi, juce::MidiBufferIterator& nextEvent, int offset,
                    int length, bool lastPiece, int target) noexcept;
    /** The longest piece every track buffer holds without growing, given the widest chain of the graph. */
    int longestPiece (const GraphConfig* config) const noexcept;

    HeldNoteTable heldNotes; // audio thread only
    int preparedSamples = 0; // per channel, in the track and input buffers; set by prepareToPlay

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterProcessor)
};
} // namespace vesk::host
