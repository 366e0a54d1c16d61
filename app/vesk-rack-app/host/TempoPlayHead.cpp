#include "app/vesk-rack-app/host/TempoPlayHead.h"

namespace vesk::host
{
// Runs on the audio thread inside plug-ins' process calls: loads and arithmetic only.
juce::Optional<juce::AudioPlayHead::PositionInfo> TempoPlayHead::getPosition() const
{
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    const auto tempo = bpm.load (std::memory_order_relaxed);
    const auto samples = positionSamples.load (std::memory_order_relaxed);

    const auto seconds = rate > 0.0 ? (double) samples / rate : 0.0;

    PositionInfo info;
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    info.setTimeInSeconds (seconds);
    info.setPpqPosition (seconds * tempo / 60.0);
    info.setBpm (tempo);
    info.setTimeInSamples (samples);
    info.setIsPlaying (true);
    return info;
}
} // namespace vesk::host
