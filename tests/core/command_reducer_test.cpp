/*
 * These tests cover applyCommand, which applies one RackCommand alternative to a CommandContext
 * holding a Rack and an optional IParameterSink. Rig builds a known rack: track 2 is selected,
 * with a voice and two effects, and its selection is on effect 0 at page 3. RecordingSink keeps
 * every parameter notification, so each test can check both the rack and what the sink was told.
 * Table-driven cases build a fresh Rig per case, so one command's changes never leak into the
 * next. The tests fix range rules, which track a command acts on, when the sink is told, and that
 * bad input throws before anything changes.
 */
#include "core/CommandReducer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace vesk::core;

namespace
{
// Sink that keeps each onParameterChanged call in arrival order, so tests can check both the count
// and the arguments.
struct RecordingSink : IParameterSink
{
    struct Call
    {
        int track;
        SlotRef slot;
        std::string param_id;
        float value;
    };

    void onParameterChanged (int track, const SlotRef& slot, const std::string& param_id, float value) override
    {
        calls.push_back ({ track, slot, param_id, value });
    }

    std::vector<Call> calls;
};

/** Track 2 selected; it has a voice and two effects, its selection on the first effect at page 3. */
struct Rig
{
    Rig()
    {
        auto& track = rack.track (2);
        track.voice = Slot {};
        // The voice starts with p0 at 0.1, so a later SetParameter on p0 can be seen to overwrite
        // the key rather than add one.
        track.voice->parameters["p0"] = 0.1f;
        for (int i = 0; i < 2; ++i)
        {
            Slot slot;
            slot.kind = SlotKind::Fx;
            track.fx.push_back (slot);
        }
        track.selected_slot = { SlotKind::Fx, 0 };
        track.selected_page = 3;
        rack.setSelectedTrack (2);
    }

    Track& selected() { return rack.track (2); }

    Rack rack;
    RecordingSink sink;
    // ctx points at this Rig's own rack and sink, so commands applied through it change and are
    // reported here.
    CommandContext ctx { &rack, &sink };
};

struct ReducerFixture : testing::Test, Rig
{
};
} // namespace

TEST_F (ReducerFixture, SelectionCommandsFollowTheirRules)
{
    struct Case
    {
        const char* what;
        RackCommand command;
        SlotRef slot;
        int page;
    };
    // Expected selection and page after each command on a fresh rig. Selecting an existing effect
    // resets the page to 0, while effect indexes outside 0..1 change nothing. SelectNextFx moves
    // from effect 0 to 1. SelectPage stores any value, including a negative one, and keeps the
    // slot.
    const Case cases[] = {
        { "SelectFx last", SelectFx { 1 }, { SlotKind::Fx, 1 }, 0 },
        { "SelectFx past the end", SelectFx { 2 }, { SlotKind::Fx, 0 }, 3 },
        { "SelectFx negative", SelectFx { -1 }, { SlotKind::Fx, 0 }, 3 },
        { "SelectVoice", SelectVoice {}, { SlotKind::Voice, 0 }, 0 },
        { "SelectNextFx", SelectNextFx {}, { SlotKind::Fx, 1 }, 0 },
        { "SelectPage", SelectPage { 7 }, { SlotKind::Fx, 0 }, 7 },
        { "SelectPage negative", SelectPage { -2 }, { SlotKind::Fx, 0 }, -2 },
        { "NoOp", NoOp {}, { SlotKind::Fx, 0 }, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig fresh;
        applyCommand (fresh.ctx, c.command);
        EXPECT_EQ (fresh.selected().selected_slot, c.slot);
        EXPECT_EQ (fresh.selected().selected_page, c.page);
        // None of the selection commands may change the selected track or tell the sink anything.
        EXPECT_EQ (fresh.rack.selected_track, 2);
        EXPECT_TRUE (fresh.sink.calls.empty());
    }
}

TEST_F (ReducerFixture, SelectVoiceOnATrackWithoutVoiceStillSelectsIt)
{
    // With the voice removed, SelectVoice still records the voice selection, but selectedSlot then
    // finds no slot and returns null.
    selected().voice.reset();
    applyCommand (ctx, SelectVoice {});
    EXPECT_EQ (selected().selected_slot, (SlotRef { SlotKind::Voice, 0 }));
    EXPECT_EQ (selected().selectedSlot(), nullptr);
}

TEST_F (ReducerFixture, SelectionCommandsActOnTheSelectedTrackOnly)
{
    // After track 9 is selected and given one effect, SelectFx acts on track 9, while track 2
    // keeps its effect 0 selection and page 3.
    applyCommand (ctx, SelectTrack { 9 });
    rack.track (9).fx.resize (1);
    applyCommand (ctx, SelectFx { 0 });
    EXPECT_EQ (rack.track (9).selected_slot, (SlotRef { SlotKind::Fx, 0 }));
    EXPECT_EQ (selected().selected_slot, (SlotRef { SlotKind::Fx, 0 }));
    EXPECT_EQ (selected().selected_page, 3);
}

TEST_F (ReducerFixture, SetParameterStoresWhereASlotExistsAndAlwaysTellsTheSink)
{
    struct Case
    {
        const char* what;
        int track;
        SlotRef slot;
        bool stored;
    };
    // SetParameter stores only where the slot exists. Effect index 2 lies past the two effects,
    // and track 5 has no voice, so in those cases no slot is created. The sink is told in all four
    // cases.
    const Case cases[] = {
        { "existing id on the voice", 2, { SlotKind::Voice, 0 }, true },
        { "new id on an effect", 2, { SlotKind::Fx, 1 }, true },
        { "effect past the end", 2, { SlotKind::Fx, 2 }, false },
        { "voice of a track without one", 5, { SlotKind::Voice, 0 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig fresh;
        const Rack before = fresh.rack;
        applyCommand (fresh.ctx, SetParameter { c.track, c.slot, "p0", 0.6f });

        const Slot* slot = fresh.rack.track (c.track).slot (c.slot);
        if (c.stored)
        {
            ASSERT_NE (slot, nullptr);
            EXPECT_EQ (slot->parameters.at ("p0"), 0.6f);
        }
        else
        {
            // Where nothing is stored, the track must not have gained a voice or effects.
            EXPECT_EQ (fresh.rack.track (c.track).voice.has_value(), before.track (c.track).voice.has_value());
            EXPECT_EQ (fresh.rack.track (c.track).fx.size(), before.track (c.track).fx.size());
        }

        ASSERT_EQ (fresh.sink.calls.size(), 1u);
        const auto& call = fresh.sink.calls[0];
        EXPECT_EQ (call.track, c.track);
        EXPECT_EQ (call.slot, c.slot);
        EXPECT_EQ (call.param_id, "p0");
        EXPECT_EQ (call.value, 0.6f);
    }
}

TEST_F (ReducerFixture, SetParameterWithoutSinkOnlyChangesTheSlot)
{
    CommandContext noSink { &rack, nullptr };
    // With a null sink, the value is still stored: p0 goes from 0.1 to 0.9 and no other key
    // appears.
    applyCommand (noSink, SetParameter { 2, { SlotKind::Voice, 0 }, "p0", 0.9f });
    EXPECT_EQ (selected().voice->parameters.at ("p0"), 0.9f);
    EXPECT_EQ (selected().voice->parameters.size(), 1u);
}

TEST_F (ReducerFixture, SetBypassedChangesOnlyAnExistingSlotAndNeverTellsTheSink)
{
    // Bypass changes only the addressed effect. The later calls on a missing effect or a missing
    // voice create nothing, and the sink is never told.
    applyCommand (ctx, SetBypassed { 2, { SlotKind::Fx, 1 }, true });
    EXPECT_TRUE (selected().fx[1].bypassed);
    EXPECT_FALSE (selected().fx[0].bypassed);

    applyCommand (ctx, SetBypassed { 2, { SlotKind::Fx, 2 }, true });
    applyCommand (ctx, SetBypassed { 5, { SlotKind::Voice, 0 }, true });
    EXPECT_FALSE (rack.track (5).voice.has_value());
    EXPECT_EQ (selected().fx.size(), 2u);

    applyCommand (ctx, SetBypassed { 2, { SlotKind::Fx, 1 }, false });
    EXPECT_FALSE (selected().fx[1].bypassed);
    EXPECT_TRUE (sink.calls.empty());
}

TEST_F (ReducerFixture, MuteAndSoloToggleTheNamedTrackNotTheSelectedOne)
{
    // Mute and solo act on the track index in the command, not on the selected track 2, and a
    // second toggle restores the old value.
    applyCommand (ctx, ToggleMute { 7 });
    EXPECT_TRUE (rack.track (7).muted);
    EXPECT_FALSE (selected().muted);
    applyCommand (ctx, ToggleMute { 7 });
    EXPECT_FALSE (rack.track (7).muted);

    applyCommand (ctx, ToggleSolo { 0 });
    EXPECT_TRUE (rack.track (0).soloed);
    EXPECT_FALSE (selected().soloed);
}

TEST_F (ReducerFixture, BadTrackIndexThrowsBeforeAnythingChanges)
{
    // Track indexes 16 and -1 lie outside the rack, and each command must throw out_of_range with
    // the selection and the sink left as they were.
    const RackCommand commands[] = {
        SelectTrack { 16 },
        SetParameter { 16, { SlotKind::Voice, 0 }, "p0", 1.0f },
        SetParameter { -1, { SlotKind::Voice, 0 }, "p0", 1.0f },
        SetBypassed { 16, { SlotKind::Fx, 0 }, true },
        ToggleMute { -1 },
        ToggleSolo { 16 },
    };
    for (const auto& command : commands)
    {
        // The trace shows the variant index, whose numbering is fixed by
        // AlternativesKeepTheirOrder.
        SCOPED_TRACE (command.index());
        EXPECT_THROW (applyCommand (ctx, command), std::out_of_range);
        EXPECT_EQ (rack.selected_track, 2);
        EXPECT_TRUE (sink.calls.empty());
    }

    try
    {
        // The message names the Rack method that rejected the index.
        applyCommand (ctx, SelectTrack { 16 });
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ (e.what(), "Rack::setSelectedTrack index out of range");
    }
}

TEST_F (ReducerFixture, CommandLeftEmptyByAFailedAssignmentThrows)
{
    // A conversion that throws half-way through emplace leaves the variant holding nothing.
    struct ThrowsOnConversion
    {
        operator SetParameter() const { throw std::runtime_error ("conversion failed"); }
    };
    // The muting command is replaced, and the failed emplace leaves the variant valueless.
    // applyCommand must then throw bad_variant_access and mute nothing.
    RackCommand command = ToggleMute { 2 };
    EXPECT_THROW (command.emplace<SetParameter> (ThrowsOnConversion {}), std::runtime_error);
    ASSERT_TRUE (command.valueless_by_exception());

    EXPECT_THROW (applyCommand (ctx, command), std::bad_variant_access);
    EXPECT_FALSE (selected().muted);
    EXPECT_TRUE (sink.calls.empty());
}

TEST (RackCommand, AlternativesKeepTheirOrder)
{
    // The order of the alternatives is fixed, from SelectTrack at 0 to NoOp at 9. Adding or
    // reordering them changes these numbers and the traces that print them.
    EXPECT_EQ (RackCommand (SelectTrack {}).index(), 0u);
    EXPECT_EQ (RackCommand (SelectVoice {}).index(), 1u);
    EXPECT_EQ (RackCommand (SelectNextFx {}).index(), 2u);
    EXPECT_EQ (RackCommand (SelectFx {}).index(), 3u);
    EXPECT_EQ (RackCommand (SelectPage {}).index(), 4u);
    EXPECT_EQ (RackCommand (SetParameter {}).index(), 5u);
    EXPECT_EQ (RackCommand (SetBypassed {}).index(), 6u);
    EXPECT_EQ (RackCommand (ToggleMute {}).index(), 7u);
    EXPECT_EQ (RackCommand (ToggleSolo {}).index(), 8u);
    EXPECT_EQ (RackCommand (NoOp {}).index(), 9u);
    EXPECT_EQ (std::variant_size_v<RackCommand>, 10u);
}
