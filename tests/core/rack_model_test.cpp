/*
 * Tests the rack model: a Rack's sixteen tracks with range-checked track access and selection, and
 * a Track's slot lookup, effect-chain stepping, selection reset, parameter writes and toggles. It
 * also tests the text conversions for slot kinds and target types, and ParameterDescriptor
 * defaults. The helpers build tracks with or without a voice and with a chosen number of named
 * effects. They also capture out_of_range messages so tests can compare exact texts. Table-driven
 * cases run under SCOPED_TRACE so that a failing row is identified in the output.
 */
#include "core/ParameterDescriptor.h"
#include "core/Rack.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace vesk::core;

namespace
{
Slot effect (std::string name)
{
    Slot slot;
    slot.kind = SlotKind::Fx;
    slot.name = std::move (name);
    return slot;
}

// The voice is engaged as a default Slot only when asked for, and effects are named "fx0", "fx1"
// and so on, so lookups can be checked by name; trackWith(true, 2) gives a voice plus fx0 and fx1.
Track trackWith (bool hasVoice, int effectCount)
{
    Track track (4);
    if (hasVoice)
        track.voice = Slot {};
    for (int i = 0; i < effectCount; ++i)
        track.fx.push_back (effect ("fx" + std::to_string (i)));
    return track;
}

// Returns the what() text of a thrown std::out_of_range, or "no exception" when the call returns
// normally; any other exception type escapes and fails the test.
template <class Call>
std::string outOfRangeText (Call&& call)
{
    try
    {
        call();
    }
    catch (const std::out_of_range& e)
    {
        return e.what();
    }
    return "no exception";
}
} // namespace

TEST (Rack, StartsWithSixteenTracksNumberedByPosition)
{
    const Rack rack;
    for (int i = 0; i < kTrackCount; ++i)
        EXPECT_EQ (rack.track (i).index, i);
    EXPECT_EQ (rack.selected_track, 0);
}

TEST (Rack, TrackAccessRejectsIndicesOutsideTheRack)
{
    Rack rack;
    const Rack& constRack = rack;
    // Both int extremes are included; the minimum is written as -2147483647 - 1 because 2147483648
    // alone does not fit in an int literal.
    for (int index : { -1, 16, -2147483647 - 1, 2147483647 })
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (outOfRangeText ([&] { rack.track (index); }), "Rack::track index out of range");
        EXPECT_EQ (outOfRangeText ([&] { constRack.track (index); }), "Rack::track index out of range");
    }
    // Valid indices must hand back references into the tracks array itself, not copies.
    EXPECT_EQ (&rack.track (0), &rack.tracks[0]);
    EXPECT_EQ (&rack.track (15), &rack.tracks[15]);
}

TEST (Rack, SetSelectedTrackRefusesOutOfRangeAndKeepsTheSelection)
{
    Rack rack;
    rack.setSelectedTrack (5);
    // Each refused index must leave the earlier selection of 5 in place.
    for (int index : { 16, -1 })
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (outOfRangeText ([&] { rack.setSelectedTrack (index); }), "Rack::setSelectedTrack index out of range");
        EXPECT_EQ (rack.selected_track, 5);
    }
    // Both ends of the range, 15 and 0, are accepted.
    rack.setSelectedTrack (15);
    EXPECT_EQ (rack.selected_track, 15);
    rack.setSelectedTrack (0);
    EXPECT_EQ (rack.selected_track, 0);
}

TEST (Track, SlotLookupAnswersNullForSlotsThatDoNotExist)
{
    struct Case
    {
        bool hasVoice;
        int effects;
        SlotRef ref;
        const char* expectedName; // nullptr: no slot
    };
    // A Voice ref finds the voice whatever its fx_index is, while an Fx ref finds something only
    // for an index in [0, effects); with 3 effects, -1 and 3 both give null.
    const Case cases[] = {
        { false, 0, { SlotKind::Voice, 0 }, nullptr },
        { true, 0, { SlotKind::Voice, 0 }, "voice" },
        { true, 0, { SlotKind::Voice, 7 }, "voice" }, // a voice ref ignores fx_index
        { true, 3, { SlotKind::Fx, -1 }, nullptr },
        { true, 3, { SlotKind::Fx, 3 }, nullptr },
        { true, 3, { SlotKind::Fx, 0 }, "fx0" },
        { true, 3, { SlotKind::Fx, 2 }, "fx2" },
        { true, 0, { SlotKind::Fx, 0 }, nullptr },
        { true, 2, { static_cast<SlotKind> (5), 1 }, "fx1" }, // any kind but Voice names an effect
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "voice " << c.hasVoice << " effects " << c.effects << " ref "
                                         << static_cast<int> (c.ref.kind) << "/" << c.ref.fx_index);
        auto track = trackWith (c.hasVoice, c.effects);
        // The voice is named only after construction, so the found slot can be matched by name.
        if (track.voice)
            track.voice->name = "voice";
        const Slot* found = track.slot (c.ref);
        if (c.expectedName == nullptr)
            EXPECT_EQ (found, nullptr);
        else
        {
            ASSERT_NE (found, nullptr);
            EXPECT_EQ (found->name, c.expectedName);
        }
        // selectedSlot() must agree with slot(selected_slot), including when both are null.
        track.selected_slot = c.ref;
        EXPECT_EQ (track.selectedSlot(), track.slot (c.ref));
    }
}

TEST (Track, SelectNextFxWalksTheChainAndWraps)
{
    struct Case
    {
        int effects;
        SlotRef before;
        SlotRef after;
        int pageAfter;
    };
    // With 3 effects, Fx 2 wraps to Fx 0, a Voice selection moves to Fx 0, and a stale Fx 5 also
    // lands on Fx 0. The page drops to 0 even when the slot stays the same, as with a single
    // effect. An empty chain leaves both the slot and page 4 untouched.
    const Case cases[] = {
        { 3, { SlotKind::Fx, 0 }, { SlotKind::Fx, 1 }, 0 },
        { 3, { SlotKind::Fx, 2 }, { SlotKind::Fx, 0 }, 0 },
        { 3, { SlotKind::Voice, 0 }, { SlotKind::Fx, 0 }, 0 },
        { 3, { SlotKind::Fx, 5 }, { SlotKind::Fx, 0 }, 0 }, // a selection left past a shortened chain
        { 1, { SlotKind::Fx, 0 }, { SlotKind::Fx, 0 }, 0 },
        { 0, { SlotKind::Fx, 2 }, { SlotKind::Fx, 2 }, 4 }, // empty chain: nothing changes
        { 0, { SlotKind::Voice, 0 }, { SlotKind::Voice, 0 }, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.effects << " effects, from " << static_cast<int> (c.before.kind) << "/"
                                         << c.before.fx_index);
        auto track = trackWith (true, c.effects);
        track.selected_slot = c.before;
        track.selected_page = 4;
        track.selectNextFx();
        EXPECT_EQ (track.selected_slot, c.after);
        EXPECT_EQ (track.selected_page, c.pageAfter);
    }
}

TEST (Track, SelectNextFxStaysInsideTheChainForAnyStoredIndex)
{
    // Stored indices of -1, -4 and int's maximum, where adding one would overflow, must still step
    // to an effect that exists.
    for (int stored : { -1, -4, 2147483647 })
    {
        auto track = trackWith (false, 3);
        track.selected_slot = { SlotKind::Fx, stored };
        track.selectNextFx();
        EXPECT_NE (track.selectedSlot(), nullptr) << stored;
    }
}

TEST (Track, ResetSelectionPrefersVoiceThenFirstEffect)
{
    struct Case
    {
        bool hasVoice;
        int effects;
        SlotRef expected;
    };
    // Reset picks the voice if there is one, otherwise Fx 0 if any effect exists, and otherwise
    // falls back to Voice 0 even though no voice exists; the page always returns to 0.
    const Case cases[] = {
        { false, 1, { SlotKind::Fx, 0 } },
        { false, 0, { SlotKind::Voice, 0 } },
        { true, 0, { SlotKind::Voice, 0 } },
        { true, 2, { SlotKind::Voice, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "voice " << c.hasVoice << " effects " << c.effects);
        auto track = trackWith (c.hasVoice, c.effects);
        track.selected_slot = { SlotKind::Fx, 9 };
        track.selected_page = 3;
        track.resetSelection();
        EXPECT_EQ (track.selected_slot, c.expected);
        EXPECT_EQ (track.selected_page, 0);
    }
}

TEST (Track, SetParameterWritesOnlyIntoExistingSlots)
{
    // With no voice and one effect, writes to the voice and to Fx 1 must be dropped without
    // creating a slot or touching fx0's parameters.
    auto track = trackWith (false, 1);
    track.setParameter ({ SlotKind::Voice, 0 }, "p0", 0.5f);
    track.setParameter ({ SlotKind::Fx, 1 }, "p0", 0.5f);
    EXPECT_FALSE (track.voice.has_value());
    EXPECT_TRUE (track.fx[0].parameters.empty());

    // The third write replaces p3's 0.25 with 1.0 instead of adding a second entry.
    track.setParameter ({ SlotKind::Fx, 0 }, "p3", 0.25f);
    track.setParameter ({ SlotKind::Fx, 0 }, "p1", 0.75f);
    track.setParameter ({ SlotKind::Fx, 0 }, "p3", 1.0f);
    const std::map<std::string, float> expected { { "p1", 0.75f }, { "p3", 1.0f } };
    EXPECT_EQ (track.fx[0].parameters, expected);
}

TEST (Track, TogglesReturnTheNewState)
{
    Track track (0);
    EXPECT_TRUE (track.toggleMute());
    EXPECT_FALSE (track.toggleMute());
    EXPECT_FALSE (track.muted);
    EXPECT_TRUE (track.toggleSolo());
    EXPECT_TRUE (track.soloed);
    EXPECT_FALSE (track.muted);

    track.setSelectedPage (-3); // pages are not range-checked
    EXPECT_EQ (track.selectedPage(), -3);
}

TEST (SlotTexts, KindsAndTargetTypesConvertExactly)
{
    // Any kind value other than Voice is named "Fx", here shown with 7.
    EXPECT_EQ (slotKindName (SlotKind::Voice), "Voice");
    EXPECT_EQ (slotKindName (SlotKind::Fx), "Fx");
    EXPECT_EQ (slotKindName (static_cast<SlotKind> (7)), "Fx");

    // Parsing is exact and case-sensitive: only "Fx" yields Fx, while "fx", "FX", the empty string
    // and "Fx " with a trailing space all yield Voice.
    const std::pair<const char*, SlotKind> kindTexts[] = {
        { "Fx", SlotKind::Fx }, { "fx", SlotKind::Voice }, { "FX", SlotKind::Voice },
        { "Voice", SlotKind::Voice }, { "", SlotKind::Voice }, { "Fx ", SlotKind::Voice },
    };
    for (const auto& [text, kind] : kindTexts)
        EXPECT_EQ (parseSlotKind (text), kind) << '"' << text << '"';

    // Names are listed in enumerator order 0 to 9, so each one must round-trip through both
    // conversions.
    const char* names[] = { "Empty", "Dummy", "VstInstrument", "AuInstrument", "VstFx",
                            "AuFx", "ExternalMidi", "AudioInput", "InternalMirror", "SceneLane" };
    for (int value = 0; value < 10; ++value)
    {
        EXPECT_EQ (targetTypeName (static_cast<TargetType> (value)), names[value]);
        EXPECT_EQ (parseTargetType (names[value]), static_cast<TargetType> (value));
    }
    // Values outside 0 to 9 are named "Empty", and any text that is not an exact name parses to
    // Empty.
    EXPECT_EQ (targetTypeName (static_cast<TargetType> (42)), "Empty");
    EXPECT_EQ (targetTypeName (static_cast<TargetType> (-1)), "Empty");
    for (const char* text : { "vstfx", "VSTFX", "", "Vst", "SceneLane\n" })
        EXPECT_EQ (parseTargetType (text), TargetType::Empty) << '"' << text << '"';
}

TEST (ParameterDescriptor, DefaultsDescribeALinearNormalisedParameter)
{
    const ParameterDescriptor descriptor;
    EXPECT_EQ (descriptor.param_id, "");
    EXPECT_EQ (descriptor.min, 0.0f);
    EXPECT_EQ (descriptor.max, 1.0f);
    EXPECT_EQ (descriptor.default_value, 0.0f);
    EXPECT_EQ (descriptor.curve, "linear");
    EXPECT_TRUE (descriptor.automatable);
    EXPECT_TRUE (descriptor.lockable);
}
