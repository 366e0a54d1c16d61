/*
 * Keeps one track's optional voice, effect chain, selection, page and flags. Every lookup runs
 * through the const slot(), which gives null for a reference that names nothing, so a stale
 * selection resolves to null instead of failing.
 */
#include "core/Track.h"

#include <utility>

namespace vesk::core
{
Track::Track (std::int32_t trackIndex) : index (trackIndex) {}

Slot* Track::slot (const SlotRef& ref)
{
    // The const overload holds the only bounds checks; *this is non-const here, so the result of
    // the cast may be written through.
    return const_cast<Slot*> (std::as_const (*this).slot (ref));
}

const Slot* Track::slot (const SlotRef& ref) const
{
    if (ref.kind == SlotKind::Voice)
        return voice ? &*voice : nullptr;

    // Negative indexes are rejected before the cast to size_t, which would turn them into huge
    // values.
    if (ref.fx_index < 0 || static_cast<std::size_t> (ref.fx_index) >= fx.size())
        return nullptr;

    return &fx[static_cast<std::size_t> (ref.fx_index)];
}

Slot* Track::selectedSlot() { return slot (selected_slot); }

const Slot* Track::selectedSlot() const { return slot (selected_slot); }

void Track::selectNextFx()
{
    if (fx.empty())
        return;

    // Example with three effects: index 2 gives (3 % 3 + 3) % 3 = 0; index -5 gives (-4 % 3 + 3) %
    // 3 = 2.
    if (selected_slot.kind == SlotKind::Fx)
        // The stored index may point past a shortened chain or be negative; the modulo of a
        // 64-bit sum keeps the result inside the chain either way.
        selected_slot.fx_index = static_cast<std::int32_t> (
            ((static_cast<long long> (selected_slot.fx_index) + 1) % static_cast<long long> (fx.size())
             + static_cast<long long> (fx.size()))
            % static_cast<long long> (fx.size()));
    else
        selected_slot = { SlotKind::Fx, 0 };

    selected_page = 0;
}

void Track::resetSelection()
{
    // With no voice and no effects the voice ref is chosen, and selectedSlot then returns null.
    if (! voice && ! fx.empty())
        selected_slot = { SlotKind::Fx, 0 };
    else
        selected_slot = { SlotKind::Voice, 0 };

    selected_page = 0;
}

void Track::setParameter (const SlotRef& ref, const std::string& param_id, float value)
{
    if (auto* target = slot (ref))
        target->parameters[param_id] = value;
}

void Track::setSelectedPage (std::int32_t page) { selected_page = page; }

std::int32_t Track::selectedPage() const { return selected_page; }

bool Track::toggleMute() { return muted = ! muted; }

bool Track::toggleSolo() { return soloed = ! soloed; }

void Track::setMuted (bool isMuted) { muted = isMuted; }

void Track::setSoloed (bool isSoloed) { soloed = isSoloed; }

void Track::setName (std::string newName) { name = std::move (newName); }
} // namespace vesk::core
