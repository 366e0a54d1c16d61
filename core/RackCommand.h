#pragma once

#include "core/SlotRef.h"

#include <cstdint>
#include <string>
#include <variant>

namespace vesk::core
{
// SelectVoice, SelectNextFx, SelectFx and SelectPage act on the rack's selected track;
// the others name their track.
struct SelectTrack { std::int32_t track = 0; };
struct SelectVoice {};
struct SelectNextFx {};
struct SelectFx { std::int32_t fx_index = 0; };
struct SelectPage { std::int32_t page = 0; };
struct SetParameter
{
    std::int32_t track = 0;
    SlotRef slot;
    std::string param_id;
    float value = 0.0f;
};
struct SetBypassed
{
    std::int32_t track = 0;
    SlotRef slot;
    bool bypassed = false;
};
struct ToggleMute { std::int32_t track = 0; };
struct ToggleSolo { std::int32_t track = 0; };
struct NoOp {};

/** Every change a tap or a knob makes to the rack. The alternative's index is part of the contract. */
using RackCommand = std::variant<SelectTrack, SelectVoice, SelectNextFx, SelectFx, SelectPage,
                                 SetParameter, SetBypassed, ToggleMute, ToggleSolo, NoOp>;
} // namespace vesk::core
