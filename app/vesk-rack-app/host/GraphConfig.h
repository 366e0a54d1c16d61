#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vesk::host
{
inline constexpr int kGraphTrackCount = 16;

/** What one track plays: its processors in order, whether the first one takes MIDI, and the first
    live input channel feeding it. */
struct TrackRoute
{
    /** The voice's instance first (when the voice is a plug-in), then the effects that are not bypassed. */
    std::vector<std::shared_ptr<juce::AudioPluginInstance>> chain;
    bool receivesMidi = false;
    std::int32_t inputChannel = -1; // first input channel of a live-input source; -1 when none
    /** The voice is hosted through JUCE's VST3 format, which hands it controllers only as parameter
        changes and at most 2048 events a block: its panic is note-offs alone (see MasterProcessor). */
    bool vst3Voice = false;
};

/** The track graph the audio thread plays: route t for track t. Built and held by the engine through a
    shared pointer, and never changed once published, so the audio thread reads it without a lock. */
struct GraphConfig
{
    std::array<TrackRoute, kGraphTrackCount> routes;
};
} // namespace vesk::host
