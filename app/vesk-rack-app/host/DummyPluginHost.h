#pragma once

#include "app/vesk-rack-app/host/IPluginHost.h"
#include "core/IParameterSink.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

/** Stands in for a plug-in in an empty slot: eight fixed parameters per slot kind and the values
    the knobs last sent. */
class DummyPluginHost : public vesk::core::IPluginHost, public vesk::core::IParameterSink
{
public:
    bool load (const std::string& newPath) override;
    std::vector<vesk::core::ParameterDescriptor> parameters() override;
    float getParameter (const std::string& id) override;
    void setParameter (const std::string& id, float value) override;
    std::string pluginName() const override;
    void unload() override;

    /** Track and slot are ignored: the dummy holds one value per id. */
    void onParameterChanged (std::int32_t track, const vesk::core::SlotRef& slot,
                             const std::string& param_id, float value) override;

    /** Replaces the list with the voice set (kind 0) or the effect set (any other kind). */
    void setDefaultParameters (std::int32_t slotKind);
    void addDefaultParameter (const std::string& param_id, const std::string& name, float value);

    std::string path;
    std::vector<vesk::core::ParameterDescriptor> parameterList;
    std::map<std::string, float> values;
};
