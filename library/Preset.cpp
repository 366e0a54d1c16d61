/*
 * Converts PresetKind to and from its file text, with Instrument taking any text but "fx".
 */
#include "library/Preset.h"

namespace vesk::library
{
std::string presetKindText (PresetKind kind)
{
    return kind == PresetKind::Fx ? "fx" : "instrument";
}

PresetKind presetKindFromText (const std::string& text)
{
    return text == "fx" ? PresetKind::Fx : PresetKind::Instrument;
}
} // namespace vesk::library
