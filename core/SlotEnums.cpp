/*
 * Converts slot kinds and target types to and from the texts the set files store, and never
 * throws: any text but "Fx" reads as Voice, and an unknown name or out-of-range value gives Empty.
 */
#include "core/SlotEnums.h"

#include <array>

namespace vesk::core
{
namespace
{
// Indexed by the enumeration's value; the files store these texts, so their spelling is fixed.
constexpr std::array<const char*, 10> targetTypeNames {
    "Empty", "Dummy", "VstInstrument", "AuInstrument", "VstFx",
    "AuFx", "ExternalMidi", "AudioInput", "InternalMirror", "SceneLane",
};
} // namespace

std::string slotKindName (SlotKind kind)
{
    return kind == SlotKind::Voice ? "Voice" : "Fx";
}

SlotKind parseSlotKind (const std::string& text)
{
    return text == "Fx" ? SlotKind::Fx : SlotKind::Voice;
}

std::string targetTypeName (TargetType type)
{
    const auto value = static_cast<std::uint32_t> (type);
    return value < targetTypeNames.size() ? targetTypeNames[value] : targetTypeNames[0];
}

TargetType parseTargetType (const std::string& text)
{
    // Starts at 1 because a miss already returns Empty.
    for (std::size_t i = 1; i < targetTypeNames.size(); ++i)
        if (text == targetTypeNames[i])
            return static_cast<TargetType> (i);

    return TargetType::Empty;
}
} // namespace vesk::core
