#pragma once

#include "core/SlotEnums.h"

#include <cstdint>

namespace vesk::core
{
/** Names the voice or one effect of a track. It may name a slot that does not exist; lookups then
    answer "no slot" rather than fail. */
struct SlotRef
{
    SlotKind kind = SlotKind::Voice;
    std::int32_t fx_index = 0; // only meaningful when kind is Fx

    friend bool operator== (const SlotRef& a, const SlotRef& b) noexcept
    {
        return a.kind == b.kind && a.fx_index == b.fx_index;
    }
    friend bool operator!= (const SlotRef& a, const SlotRef& b) noexcept { return ! (a == b); }
};
} // namespace vesk::core
