#pragma once

#include <cstdint>
#include <string>

namespace vesk::core
{
/** The role of a slot in its track. Written to "project.json" as "Voice" or "Fx". */
enum class SlotKind : std::int32_t
{
    Voice = 0,
    Fx = 1,
};

/** What a slot holds. Only Empty, VstInstrument, VstFx and AudioInput are assigned by this program;
    the others come from set files and are written back unchanged. */
enum class TargetType : std::int32_t
{
    Empty = 0,
    Dummy = 1,
    VstInstrument = 2,
    AuInstrument = 3,
    VstFx = 4,
    AuFx = 5,
    ExternalMidi = 6,
    AudioInput = 7,
    InternalMirror = 8,
    SceneLane = 9,
};

/** "Voice" for Voice, "Fx" for any other value. */
std::string slotKindName (SlotKind kind);

/** Fx only for exactly "Fx"; every other text gives Voice. */
SlotKind parseSlotKind (const std::string& text);

/** The value's own name; "Empty" for Empty and for any value outside the enumeration. */
std::string targetTypeName (TargetType type);

/** Exact, case-sensitive match of the nine names "Dummy" to "SceneLane"; anything else gives Empty. */
TargetType parseTargetType (const std::string& text);
} // namespace vesk::core
