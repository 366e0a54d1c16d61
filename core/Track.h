#pragma once

#include "core/Slot.h"
#include "core/SlotRef.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::core
{
/** One of the rack's 16 tracks: an optional voice, an ordered effect chain, a selection and flags. */
struct Track
{
    explicit Track (std::int32_t index);

    /** The slot `ref` names, or null when there is none. A voice ref ignores fx_index. */
    Slot* slot (const SlotRef& ref);
    const Slot* slot (const SlotRef& ref) const;

    Slot* selectedSlot();
    const Slot* selectedSlot() const;

    /** Moves the selection to the next effect, wrapping; from the voice it goes to the first effect. */
    void selectNextFx();

    /** Selects the voice, else the first effect, else the voice; page 0. */
    void resetSelection();

    /** Stores the value when the slot exists; otherwise does nothing. */
    void setParameter (const SlotRef& ref, const std::string& param_id, float value);

    void setSelectedPage (std::int32_t page);
    std::int32_t selectedPage() const;

    bool toggleMute();
    bool toggleSolo();
    void setMuted (bool isMuted);
    void setSoloed (bool isSoloed);
    void setName (std::string newName);

    std::int32_t index;
    std::string name;
    std::optional<Slot> voice;
    std::vector<Slot> fx;
    SlotRef selected_slot;
    std::int32_t selected_page = 0;
    bool muted = false;
    bool soloed = false;
};
} // namespace vesk::core
