#include "app/vesk-rack-app/host/HeldNoteTable.h"

namespace vesk::host
{
namespace
{
constexpr int kSustainPedal = 64;

std::uint32_t bitOf (int track) noexcept
{
    return track >= 0 ? (std::uint32_t) 1 << track : 0u;
}
} // namespace

HeldNoteTable::HeldNoteTable() noexcept
{
    clear();
}

void HeldNoteTable::clear() noexcept
{
    for (auto& channel : owners)
        channel.fill (-1);
    pedalTracks.fill (0);
}

void HeldNoteTable::forgetTrack (int track) noexcept
{
    for (auto& channel : owners)
        for (auto& owner : channel)
            if (owner == track)
                owner = -1;
    for (auto& pressed : pedalTracks)
        pressed &= ~bitOf (track);
}

void HeldNoteTable::followVoice (int track, const void* voice) noexcept
{
    if (track < 0 || track >= kTracks || voices[(size_t) track] == voice)
        return;
    voices[(size_t) track] = voice;
    forgetTrack (track);
}

// Reads the raw bytes rather than a juce::MidiMessage: a message longer than a few bytes (a SysEx)
// would allocate its copy.
HeldNoteTable::Delivery HeldNoteTable::route (const juce::uint8* bytes, int size, int target) noexcept
{
    if (target >= kTracks)
        target = -1;

    Delivery delivery;
    delivery.tracks = bitOf (target);
    if (size < 3)
        return delivery;

    const auto type = bytes[0] & 0xf0;
    auto& owner = owners[(size_t) (bytes[0] & 0x0f)][(size_t) (bytes[1] & 0x7f)];
    auto& pedal = pedalTracks[(size_t) (bytes[0] & 0x0f)];
    const auto isNoteOff = type == 0x80 || (type == 0x90 && bytes[2] == 0);

    if (isNoteOff)
    {
        // A note nobody is known to hold (taken before a panic, or by a voice since replaced) still
        // goes to the target, as every message did before the table existed.
        if (owner >= 0)
            delivery.tracks = bitOf (owner);
        owner = -1;
    }
    else if (type == 0x90 && target >= 0)
    {
        // The same note started on another track while the first still sounds there (its note-off
        // was lost, or the key is struck again across a track change): end it there first, so no
        // track is left holding a note nobody owes it a note-off for.
        if (owner >= 0 && owner != target)
            delivery.owedNoteOffTrack = owner;
        owner = (std::int8_t) target;
    }
    else if (type == 0xb0 && bytes[1] == kSustainPedal)
    {
        if (bytes[2] >= 64)
        {
            pedal |= bitOf (target);
        }
        else
        {
            delivery.tracks |= pedal;
            pedal = 0;
        }
    }
    return delivery;
}
} // namespace vesk::host
