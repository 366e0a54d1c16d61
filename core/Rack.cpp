/*
 * Builds the sixteen tracks, each constructed with its own index, and puts one range test in front
 * of indexed access and selection changes; a bad index throws std::out_of_range before anything is
 * read or changed.
 */
#include "core/Rack.h"

#include <stdexcept>
#include <utility>

namespace vesk::core
{
namespace
{
template <std::size_t... I>
std::array<Track, kTrackCount> makeTracks (std::index_sequence<I...>)
{
    return { Track (static_cast<std::int32_t> (I))... };
}

// Compared as unsigned so that negative indices fail the same single test.
bool isTrackIndex (std::int32_t index)
{
    // For example, -1 becomes 4294967295 and fails, 15 passes, and 16 fails.
    return static_cast<std::uint32_t> (index) <= static_cast<std::uint32_t> (kTrackCount - 1);
}
} // namespace

Rack::Rack() : tracks (makeTracks (std::make_index_sequence<kTrackCount> {})) {}

Track& Rack::track (std::int32_t index)
{
    // The non-const overload reuses the const one's range check, then drops the const that
    // std::as_const added.
    return const_cast<Track&> (std::as_const (*this).track (index));
}

const Track& Rack::track (std::int32_t index) const
{
    if (! isTrackIndex (index))
        throw std::out_of_range ("Rack::track index out of range");

    return tracks[static_cast<std::size_t> (index)];
}

void Rack::setSelectedTrack (std::int32_t index)
{
    if (! isTrackIndex (index))
        throw std::out_of_range ("Rack::setSelectedTrack index out of range");

    selected_track = index;
}
} // namespace vesk::core
