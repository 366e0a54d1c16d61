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

// Room in each track's MIDI buffer for 2048 three-byte events, the most JUCE 7's VST3 host hands a
// plug-in in one block: more than any player sends in one callback. The storage never grows in the
// callback, so an event beyond it is dropped rather than allocated for.
constexpr int kMidiEventHeaderBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
constexpr int kTrackMidiBytes = 2048 * (kMidiEventHeaderBytes + 3);

/** A byte copy into storage that prepareToPlay reserved. MidiBuffer::addEvent searches the buffer from
    its start for each event's place, which for 2,000 events at one position costs millions of steps:
    far too slow to rebuild a panic for every voice inside one callback. */
void copyMidi (const juce::MidiBuffer& source, juce::MidiBuffer& destination)
{
    destination.data.clearQuick();
    destination.data.addArray (source.data.getRawDataPointer(), source.data.size());
}

// A plug-in whose buses are wider than the track's stereo pair would write past the buffer's channels,
// so the track buffer takes as many channels as the widest processor of the chain, within the storage
// prepareToPlay made (see longestPiece); only channels 0 and 1 are summed.
int channelsNeededBy (const TrackRoute& route)
{
    int channels = kTrackChannels;
    for (const auto& processor : route.chain)
        channels = std::max ({ channels, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels() });
    return channels;
}

/** The instance that takes the track's played MIDI, or nullptr. */
const juce::AudioProcessor* voiceOf (const TrackRoute& route)
{
    return route.receivesMidi && ! route.chain.empty() ? route.chain.front().get() : nullptr;
}

/** MidiBuffer::addEvent, but only into the kTrackMidiBytes that prepareToPlay reserved. */
void addWithinReserve (juce::MidiBuffer& midi, const juce::uint8* bytes, int size, int position)
{
    if (midi.data.size() + kMidiEventHeaderBytes + size <= kTrackMidiBytes)
        midi.addEvent (bytes, size, position);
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

    // The callback plays pieces of at most the prepared block and only ever shrinks the buffers' visible
    // length. The room beyond the block lets a chain wider than stereo play whole blocks as well.
    preparedSamples = std::max (maximumExpectedSamplesPerBlock, kMinBufferSamples);
    for (auto& trackBuffer : trackBuffers)
        trackBuffer.setSize (kTrackChannels, preparedSamples);
    inputBuffer.setSize (kInputChannels, preparedSamples);
    for (auto& midi : trackMidi)
        midi.ensureSize (kTrackMidiBytes);
    emptyMidi.ensureSize (kTrackMidiBytes);

    buildPanicBuffer();

    tempoPlayHead.sampleRate.store (newSampleRate, std::memory_order_relaxed);
    tempoPlayHead.positionSamples.store (0, std::memory_order_relaxed);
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
    auto target = midiTargetTrack.load (std::memory_order_acquire);
    const auto mask = muteSoloMask.load (std::memory_order_acquire);

    const auto numSamples = buffer.getNumSamples();
    callbackBlockSize.store (numSamples, std::memory_order_relaxed);

    const auto pieceLength = longestPiece (config);
    if (pieceLength <= 0) // never prepared: there is nothing to play into
    {
        tempoPlayHead.positionSamples.fetch_add (numSamples, std::memory_order_relaxed);
        buffer.clear();
        return;
    }

    if (config != nullptr)
    {
        for (int t = 0; t < kGraphTrackCount; ++t)
            heldNotes.followVoice (t, voiceOf (config->routes[(size_t) t]));
        if (target < 0 || target >= kGraphTrackCount || voiceOf (config->routes[(size_t) target]) == nullptr)
            target = -1;
    }

    // A panic ends every note: the table forgets them, and the callback's own MIDI gives way to it.
    if (panic)
        heldNotes.clear();
    auto nextEvent = panic ? midi.cend() : midi.cbegin();

    for (int offset = 0; offset < numSamples; offset += pieceLength)
    {
        const auto length = std::min (pieceLength, numSamples - offset);
        // The play head already counts a piece while the plug-ins process it.
        tempoPlayHead.positionSamples.fetch_add (length, std::memory_order_relaxed);
        processPiece (buffer, midi, nextEvent, offset, length, offset + length == numSamples, config,
                      panic && offset == 0, target, mask);
    }
}

int MasterProcessor::longestPiece (const GraphConfig* config) const noexcept
{
    // prepareToPlay never runs beside a callback, so a relaxed load sees its store.
    const auto prepared = blockSize.load (std::memory_order_relaxed);
    auto longest = prepared > 0 ? std::min (prepared, preparedSamples) : preparedSamples;
    if (config == nullptr)
        return longest;

    auto widest = kTrackChannels;
    for (const auto& route : config->routes)
        widest = std::max (widest, channelsNeededBy (route));

    // A wider chain fits the same storage in shorter pieces; 4 samples per channel are left over for the
    // buffer's longer list of channel pointers, and the length stays a multiple of 4 as JUCE pads it.
    if (widest > kTrackChannels)
        longest = std::min (longest, std::max (4, ((kTrackChannels * preparedSamples - 4 * widest) / widest) & ~3));
    return longest;
}

void MasterProcessor::routeMidi (const juce::MidiBuffer& midi, juce::MidiBufferIterator& nextEvent,
                                 int offset, int length, bool lastPiece, int target) noexcept
{
    for (auto& trackEvents : trackMidi)
        trackEvents.clear();

    for (; nextEvent != midi.cend(); ++nextEvent)
    {
        const auto event = *nextEvent;
        if (event.samplePosition >= offset + length && ! lastPiece)
            break;

        // Events outside the callback (a caller's stray time stamp) go to its first or last sample.
        const auto position = juce::jlimit (0, length - 1, event.samplePosition - offset);
        const auto delivery = heldNotes.route (event.data, event.numBytes, target);

        if (delivery.owedNoteOffTrack >= 0)
        {
            const juce::uint8 noteOff[] = { (juce::uint8) (0x80 | (event.data[0] & 0x0f)), event.data[1], 0 };
            addWithinReserve (trackMidi[(size_t) delivery.owedNoteOffTrack], noteOff, 3, position);
        }
        for (int t = 0; t < kGraphTrackCount; ++t)
            if ((delivery.tracks & ((std::uint32_t) 1 << t)) != 0)
                addWithinReserve (trackMidi[(size_t) t], event.data, event.numBytes, position);
    }
}

void MasterProcessor::processPiece (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                    juce::MidiBufferIterator& nextEvent, int offset, int length,
                                    bool lastPiece, const GraphConfig* config, bool panic, int target,
                                    std::uint64_t muteSolo)
{
    const auto outChannels = std::min (buffer.getNumChannels(), 2);
    const auto inChannels = std::min (buffer.getNumChannels(), inputBuffer.getNumChannels());

    // The input is read before the output overwrites the same samples.
    for (int ch = 0; ch < inChannels; ++ch)
        inputBuffer.copyFrom (ch, 0, buffer, ch, offset, length);

    buffer.clear (offset, length);
    emptyMidi.clear();

    if (config == nullptr)
        return;

    routeMidi (midi, nextEvent, offset, length, lastPiece, target);

    const auto solo = (std::uint32_t) (muteSolo & 0xffffffffu);
    const auto mute = (std::uint32_t) (muteSolo >> 32);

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
        trackBuffer.setSize (channelsNeededBy (route), length, false, false, true);
        trackBuffer.clear();

        juce::MidiBuffer* firstMidi = &emptyMidi;

        if (const auto c = route.inputChannel; c >= 0)
        {
            if (c + 1 < inChannels)
            {
                trackBuffer.copyFrom (0, 0, inputBuffer, c, 0, length);
                trackBuffer.copyFrom (1, 0, inputBuffer, c + 1, 0, length);
            }
            else if (c < inChannels)
            {
                trackBuffer.copyFrom (0, 0, inputBuffer, c, 0, length);
                trackBuffer.copyFrom (1, 0, inputBuffer, c, 0, length);
            }
        }
        else if (panic)
        {
            copyMidi (route.vst3Voice ? vst3PanicMessages : panicMessages, panicMidi);
            firstMidi = &panicMidi;
        }
        else if (route.receivesMidi)
        {
            firstMidi = &trackMidi[(size_t) t];
        }

        for (size_t i = 0; i < route.chain.size(); ++i)
            route.chain[i]->processBlock (trackBuffer, i == 0 ? *firstMidi : emptyMidi);

        if (audible)
            for (int ch = 0; ch < outChannels; ++ch)
                buffer.addFrom (ch, offset, trackBuffer, ch, 0, length);
    }
}
} // namespace vesk::host
