/*
 * Applies one rack command to the context's rack by visiting the command variant with one lambda
 * per alternative. Selection commands act on whichever track is selected when they run; parameter,
 * bypass, mute and solo commands name their own track. Only SetParameter reaches beyond the rack,
 * telling the context's sink when one is set, and NoOp changes nothing.
 */
#include "core/CommandReducer.h"

#include <type_traits>

namespace vesk::core
{
namespace
{
// Inherits every lambda's call operator, so one object offers a handler for each command
// alternative.
template <class... Handlers>
struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};
// Lets Overloaded be built from a braced list of lambdas without naming their types.
template <class... Handlers>
Overloaded (Handlers...) -> Overloaded<Handlers...>;
} // namespace

void applyCommand (CommandContext& ctx, const RackCommand& cmd)
{
    auto& rack = *ctx.rack;
    auto selectedTrack = [&rack]() -> Track& { return rack.track (rack.selected_track); };

    // std::visit throws std::bad_variant_access for a command left valueless by a failed assignment.
    std::visit (Overloaded {
                    [&] (const SelectTrack& c) { rack.setSelectedTrack (c.track); },
                    [&] (const SelectVoice&)
                    {
                        auto& track = selectedTrack();
                        // Choosing a slot restarts its page at 0, here and for SelectFx.
                        track.selected_slot = { SlotKind::Voice, 0 };
                        track.selected_page = 0;
                    },
                    [&] (const SelectNextFx&) { selectedTrack().selectNextFx(); },
                    [&] (const SelectFx& c)
                    {
                        auto& track = selectedTrack();
                        // A negative or too-large index changes nothing: with two effects,
                        // fx_index 2 leaves the selection and page as they were.
                        if (c.fx_index >= 0 && static_cast<std::size_t> (c.fx_index) < track.fx.size())
                        {
                            track.selected_slot = { SlotKind::Fx, c.fx_index };
                            track.selected_page = 0;
                        }
                    },
                    [&] (const SelectPage& c) { selectedTrack().selected_page = c.page; },
                    [&] (const SetParameter& c)
                    {
                        // The sink hears about the change even when the rack has no such slot:
                        // only the host knows whether a plug-in sits there.
                        rack.track (c.track).setParameter (c.slot, c.param_id, c.value);
                        if (ctx.sink != nullptr)
                            ctx.sink->onParameterChanged (c.track, c.slot, c.param_id, c.value);
                    },
                    [&] (const SetBypassed& c)
                    {
                        // A slot the rack lacks is skipped without any notice.
                        if (auto* slot = rack.track (c.track).slot (c.slot))
                            slot->bypassed = c.bypassed;
                    },
                    [&] (const ToggleMute& c) { rack.track (c.track).toggleMute(); },
                    [&] (const ToggleSolo& c) { rack.track (c.track).toggleSolo(); },
                    [] (const NoOp&) {},
                },
                cmd);
}
} // namespace vesk::core
