#pragma once

#include "core/ParameterDescriptor.h"

#include <string>
#include <vector>

namespace vesk::core
{
/** The per-slot host interface. Only DummyPluginHost implements it: it supplies the parameters that
    an empty slot shows. The operation order is part of the interface. */
class IPluginHost
{
public:
    virtual ~IPluginHost() = default;
    virtual bool load (const std::string& path) = 0;
    virtual std::vector<ParameterDescriptor> parameters() = 0;
    virtual float getParameter (const std::string& id) = 0;
    virtual void setParameter (const std::string& id, float value) = 0;
    /** Kept for implementations that name their plug-in; nothing in the program asks for it. */
    virtual std::string pluginName() const = 0;
    /** Kept for implementations that hold a plug-in; nothing in the program calls it. */
    virtual void unload() = 0;
};
} // namespace vesk::core
