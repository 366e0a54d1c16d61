#pragma once

#include "core/Track.h"

#include <array>
#include <cstdint>

namespace vesk::core
{
inline constexpr std::int32_t kTrackCount = 16;

/** Exactly 16 tracks, track i at index i, and the track that receives MIDI and that the screens show. */
struct Rack
{
    Rack();

    /** Throws std::out_of_range "Rack::track index out of range" for an index outside 0 to 15. */
    Track& track (std::int32_t index);
    const Track& track (std::int32_t index) const;

    /** Throws std::out_of_range "Rack::setSelectedTrack index out of range" outside 0 to 15,
        leaving the selection as it was. */
    void setSelectedTrack (std::int32_t index);

    std::array<Track, kTrackCount> tracks;
    std::int32_t selected_track = 0;
};
} // namespace vesk::core
