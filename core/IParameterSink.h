#pragma once

#include "core/SlotRef.h"

#include <cstdint>
#include <string>

namespace vesk::core
{
/** Receives every parameter change a UI command makes, after the rack holds the new value.
    The receiver decides by itself whether a plug-in sits in the named slot. */
class IParameterSink
{
public:
    virtual ~IParameterSink() = default;
    virtual void onParameterChanged (std::int32_t track, const SlotRef& slot, const std::string& param_id, float value) = 0;
};
} // namespace vesk::core
