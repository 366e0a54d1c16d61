#include "app/vesk-rack-app/host/MasterProcessor.h"

#include <algorithm>

namespace vesk::host
{
namespace
{
constexpr int kInputChannels = 32;
constexpr int kTrackChannels = 2;
constexpr int kMinBufferSamples = 4096;

constexpr int kMidiChannels = 16;
constexpr int kNotes = 128;

/** A byte copy into storage that prepareToPlay reserved. MidiBuffer::addEvent searches the buffer from
    its start for each event's place, which for 2,000 events at one position costs millions of steps:
    far too slow to rebuild a panic for every voice inside one callback. */
void copyMidi (const juce::MidiBuffer& source, juce::MidiBuffer& destination)
{
    destination.data.clearQuick();
    destination.data.addArray (source.data.getRawDataPointer(), source.data.size());
}

// A plug-in whose buses are wider than the track's stereo pair would write past the buffer's channels,
// so the track buffer grows to the widest processor of the chain; only channels 0 and 1 are summed.
int channelsNeededBy (const TrackRoute& route)
{
    int channels = kTrackChannels;
    for (const auto& processor : route.chain)
        channels = std::max ({ channels, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels() });
    return channels;
}
} // namespace

MasterProcessor::MasterProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::discreteChannels (kInputChannels), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

bool MasterProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void MasterProcessor::addPanicMessages (juce::MidiBuffer& midi)
{
    for (int channel = 1; channel <= kMidiChannels; ++channel)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 120, 0), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 123, 0), 0);
        for (int note = 0; note < kNotes; ++note)
            midi.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), 0);
    }
}

void MasterProcessor::addVst3PanicMessages (juce::MidiBuffer& midi)
{
    for (int channel = 1; channel <= kMidiChannels; ++channel)
        for (int note = 0; note < kNotes; ++note)
            midi.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), 0);
}

void MasterProcessor::buildPanicBuffer()
{
    panicMessages.clear();
    addPanicMessages (panicMessages);
    vst3PanicMessages.clear();
    addVst3PanicMessages (vst3PanicMessages);
    panicMidi.clear();
    addPanicMessages (panicMidi);
}

void MasterProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate.store (newSampleRate, std::memory_order_release);
    blockSize.store (maximumExpectedSamplesPerBlock, std::memory_order_release);

    // Sized generously so the callback only ever shrinks the visible length, never reallocates.
    const auto samples = std::max (maximumExpectedSamplesPerBlock, kMinBufferSamples);
    for (auto& trackBuffer : trackBuffers)
        trackBuffer.setSize (kTrackChannels, samples);
    inputBuffer.setSize (kInputChannels, samples);

    buildPanicBuffer();

    playHead.sampleRate.store (newSampleRate, std::memory_order_relaxed);
    playHead.positionSamples.store (0, std::memory_order_relaxed);
}

void MasterProcessor::releaseResources()
{
    if (auto* config = currentConfig.load (std::memory_order_seq_cst))
        for (auto& route : config->routes)
            for (auto& processor : route.chain)
                processor->releaseResources();
}

//==============================================================================
// Audio thread. Everything below runs inside the device callback: no lock, no allocation, no logging,
// no waiting. The graph is read through the raw pointer, never through a shared_ptr copy, so no
// reference count is touched and no instance can be destroyed here.
void MasterProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The load must come before the increment: the engine's reclamation counts on it.
    const auto* const config = currentConfig.load (std::memory_order_seq_cst);
    callbackCount.fetch_add (1, std::memory_order_seq_cst);

    const auto panic = panicRequested.exchange (false, std::memory_order_acq_rel);
    const auto target = midiTargetTrack.load (std::memory_order_acquire);
    const auto mask = muteSoloMask.load (std::memory_order_acquire);

    const auto numSamples = buffer.getNumSamples();
    playHead.positionSamples.fetch_add (numSamples, std::memory_order_relaxed);
    callbackBlockSize.store (numSamples, std::memory_order_relaxed);

    const auto outChannels = std::min (buffer.getNumChannels(), 2);
    const auto inChannels = std::min (buffer.getNumChannels(), inputBuffer.getNumChannels());

    // A block longer than prepareToPlay promised would copy past the end of the input buffer: it grows
    // instead, like the track buffers below (the one case in which the callback allocates).
    if (inChannels > 0 && numSamples > inputBuffer.getNumSamples())
        inputBuffer.setSize (inputBuffer.getNumChannels(), numSamples, false, false, true);
    for (int ch = 0; ch < inChannels; ++ch)
        inputBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    buffer.clear();
    emptyMidi.clear();

    if (config == nullptr)
        return;

    const auto solo = (std::uint32_t) (mask & 0xffffffffu);
    const auto mute = (std::uint32_t) (mask >> 32);

    for (int t = 0; t < kGraphTrackCount; ++t)
    {
        const auto& route = config->routes[(size_t) t];
        if (route.chain.empty() && route.inputChannel < 0)
            continue;

        const auto bit = (std::uint32_t) 1 << t;
        const auto audible = solo != 0 ? ((solo & bit) != 0 && (mute & bit) == 0)
                                       : (mute & bit) == 0;

        // MIDI a processor writes into emptyMidi (JUCE's VST3 host writes a plug-in's MIDI output there)
        // reaches the processors after it on this track, never another track's instrument.
        emptyMidi.clear();

        auto& trackBuffer = trackBuffers[(size_t) t];
        trackBuffer.setSize (channelsNeededBy (route), numSamples, false, false, true);
        trackBuffer.clear();

        juce::MidiBuffer* firstMidi = &emptyMidi;

        if (const auto c = route.inputChannel; c >= 0)
        {
            if (c + 1 < inChannels)
            {
                trackBuffer.copyFrom (0, 0, inputBuffer, c, 0, numSamples);
                trackBuffer.copyFrom (1, 0, inputBuffer, c + 1, 0, numSamples);
            }
            else if (c < inChannels)
            {
                trackBuffer.copyFrom (0, 0, inputBuffer, c, 0, numSamples);
                trackBuffer.copyFrom (1, 0, inputBuffer, c, 0, numSamples);
            }
        }
        else if (panic)
        {
            copyMidi (route.vst3Voice ? vst3PanicMessages : panicMessages, panicMidi);
            firstMidi = &panicMidi;
        }
        else if (route.receivesMidi && t == target)
        {
            firstMidi = &midi;
        }

        for (size_t i = 0; i < route.chain.size(); ++i)
            route.chain[i]->processBlock (trackBuffer, i == 0 ? *firstMidi : emptyMidi);

        if (audible)
            for (int ch = 0; ch < outChannels; ++ch)
                buffer.addFrom (ch, 0, trackBuffer, ch, 0, numSamples);
    }
}
} // namespace vesk::host
