#pragma once

#include "core/SlotEnums.h"

#include <cstdint>
#include <map>
#include <string>

namespace vesk::core
{
/** The plug-in behind a slot. */
struct SlotIdentity
{
    std::string format; // "vst3" for a loaded VST3 plug-in
    std::string path;   // UTF-8 path of the plug-in file the host loads
};

/** One voice or effect slot: what is needed to describe and recreate its plug-in, never the instance. */
struct Slot
{
    SlotKind kind = SlotKind::Voice;
    std::string name;
    TargetType target_type = TargetType::Empty;
    std::map<std::string, float> parameters; // last known normalised value by parameter id
    std::string template_ref;
    SlotIdentity identity;
    std::string state_ref; // state file name inside the set's "plugin-states" folder
    bool bypassed = false;
    std::string preset_name;
    std::string input_device;
    std::int32_t input_channel_base = -1; // -1: no live input
};
} // namespace vesk::core
