#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace vesk::host
{
/** The play head every hosted plug-in is given: a free-running 4/4 transport at a fixed tempo that the
    master processor advances by each block's length. It always reports playing. */
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    ~TempoPlayHead() override = default;

    juce::Optional<PositionInfo> getPosition() const override;

    // Written by the message thread (engine's tempo setter), read by getPosition on the audio thread
    // and by the message thread; relaxed: it is a lone value with nothing ordered behind it.
    std::atomic<double> bpm { 120.0 };
    // Written by MasterProcessor::prepareToPlay, read by getPosition; relaxed for the same reason.
    std::atomic<double> sampleRate { 44100.0 };
    // Audio thread adds each block's length (relaxed fetch_add), prepareToPlay resets it to 0;
    // read by getPosition.
    std::atomic<std::int64_t> positionSamples { 0 };
};
} // namespace vesk::host
