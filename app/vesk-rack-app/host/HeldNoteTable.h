#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace vesk::host
{
/** Which track's voice holds each sounding note and each pressed sustain pedal, so that the end of a
    note reaches the voice that started it even when the MIDI target track has changed in between.

    A fixed table the audio thread alone reads and writes: no allocation, no lock. It knows tracks by
    index and the voice each track had when it took a note; a track whose voice has gone or changed
    owes nothing any more, since the instance that held the note no longer plays there. */
class HeldNoteTable
{
public:
    static constexpr int kTracks = 16;
    static constexpr int kChannels = 16;
    static constexpr int kNotes = 128;

    /** Where one incoming message goes: the tracks that get the message itself (bit t = track t) and,
        for a note started again on another track, the track that gets a note-off for it first. */
    struct Delivery
    {
        std::uint32_t tracks = 0;
        int owedNoteOffTrack = -1;
    };

    HeldNoteTable() noexcept;

    /** Decides where a message goes and records what it starts or ends. target is the track whose
        voice takes played MIDI, or -1 when no voice does (the target has none, or is no track). */
    Delivery route (const juce::uint8* bytes, int size, int target) noexcept;

    /** Forgets what the track held when its voice is not `voice` any more. Call once per callback for
        every track, before routing, with the voice of the graph being played (nullptr for none). */
    void followVoice (int track, const void* voice) noexcept;

    /** Forgets every note and pedal: a panic has ended them all. */
    void clear() noexcept;

private:
    void forgetTrack (int track) noexcept;

    std::array<std::array<std::int8_t, kNotes>, kChannels> owners; // -1: nobody holds the note
    std::array<std::uint32_t, kChannels> pedalTracks {};             // tracks pressed since the last release
    std::array<const void*, kTracks> voices {};                      // the voice each track's entries belong to
};
} // namespace vesk::host
