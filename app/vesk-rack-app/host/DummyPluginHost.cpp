/*
 * Keeps a parameter list and a value map in memory for an empty slot. setDefaultParameters fills
 * both from one of two fixed tables. The knobs write values through setParameter or
 * onParameterChanged, and getParameter reads them back. load only records the path, and unload
 * does nothing.
 */
#include "app/vesk-rack-app/host/DummyPluginHost.h"

namespace
{
struct DefaultParameter
{
    const char* id;
    const char* name;
    float value;
};

// Voice slots get these eight, in this order, as their parameter list and starting values; the
// short name repeats the display name.
constexpr DefaultParameter kVoiceDefaults[] = {
    { "voice.cutoff", "Cutoff", 0.7f },   { "voice.reso", "Reso", 0.2f },
    { "voice.oscmix", "Osc Mix", 0.5f },  { "voice.attack", "Attack", 0.1f },
    { "voice.decay", "Decay", 0.3f },     { "voice.sustain", "Sustain", 0.8f },
    { "voice.release", "Release", 0.4f }, { "voice.macro1", "Macro 1", 0.0f },
};

constexpr DefaultParameter kFxDefaults[] = {
    { "fx.mix", "Mix", 0.35f },    { "fx.time", "Time", 0.5f },   { "fx.feedback", "Fbk", 0.4f },
    { "fx.tone", "Tone", 0.6f },   { "fx.drive", "Drive", 0.2f }, { "fx.width", "Width", 0.7f },
    { "fx.hicut", "Hi Cut", 0.8f }, { "fx.locut", "Lo Cut", 0.1f },
};
} // namespace

bool DummyPluginHost::load (const std::string& newPath)
{
    path = newPath;
    return true;
}

std::vector<vesk::core::ParameterDescriptor> DummyPluginHost::parameters()
{
    return parameterList;
}

float DummyPluginHost::getParameter (const std::string& id)
{
    const auto it = values.find (id);
    // An id that was never set or added reads as 0.
    return it != values.end() ? it->second : 0.0f;
}

void DummyPluginHost::setParameter (const std::string& id, float value)
{
    // Any id is accepted: a value for an id that is not in parameterList is stored but never
    // listed.
    values[id] = value;
}

std::string DummyPluginHost::pluginName() const
{
    return {};
}

void DummyPluginHost::unload() {}

void DummyPluginHost::onParameterChanged (std::int32_t, const vesk::core::SlotRef&, const std::string& param_id, float value)
{
    setParameter (param_id, value);
}

void DummyPluginHost::setDefaultParameters (std::int32_t slotKind)
{
    parameterList.clear();
    values.clear();
    // Both containers are cleared first, so a call with another kind leaves no parameter of the
    // old kind behind.
    for (const auto& p : slotKind == 0 ? kVoiceDefaults : kFxDefaults)
        addDefaultParameter (p.id, p.name, p.value);
}

void DummyPluginHost::addDefaultParameter (const std::string& param_id, const std::string& name, float value)
{
    vesk::core::ParameterDescriptor descriptor;
    descriptor.param_id = param_id;
    descriptor.display_name = name;
    descriptor.short_name = name;
    descriptor.default_value = value;
    parameterList.push_back (descriptor);
    values[param_id] = value;
}
