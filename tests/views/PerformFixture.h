/*
 * Builds rack slots and parameter lists for perform-view tests, and hands them with a Shown bundle
 * to PerformView::refresh. voice and effect fill a Slot's kind, name and target type, while
 * descriptors numbers its parameters by position. show passes each Shown field on to refresh in
 * order.
 */
#pragma once

#include "app/vesk-rack-app/views/PerformView.h"
#include "core/Rack.h"

#include <string>
#include <vector>

// A small rack and the arguments the controller hands the perform view for it.

namespace performtest
{
inline vesk::core::Slot voice (std::string name, std::string preset = {},
                               vesk::core::TargetType type = vesk::core::TargetType::VstInstrument)
{
    vesk::core::Slot slot;
    slot.kind = vesk::core::SlotKind::Voice;
    slot.name = std::move (name);
    slot.preset_name = std::move (preset);
    slot.target_type = type;
    return slot;
}

inline vesk::core::Slot effect (std::string name, bool bypassed = false)
{
    vesk::core::Slot slot;
    slot.kind = vesk::core::SlotKind::Fx;
    slot.name = std::move (name);
    slot.target_type = vesk::core::TargetType::VstFx;
    slot.bypassed = bypassed;
    return slot;
}

inline std::vector<vesk::core::ParameterDescriptor> descriptors (const std::vector<std::string>& names)
{
    std::vector<vesk::core::ParameterDescriptor> list;
    for (size_t i = 0; i < names.size(); ++i)
    {
        vesk::core::ParameterDescriptor d;
        // Ids depend only on position, so voiceParams and fxParams both start at "p0".
        d.param_id = "p" + std::to_string (i);
        d.display_name = names[i];
        // Defaults cycle through tenths every ten names, e.g. index 12 gives 0.1 * 2 = 0.2.
        d.default_value = 0.1f * (float) (i % 10);
        list.push_back (d);
    }
    return list;
}

/** Everything refresh takes beside the rack, with the values a loaded voice and effect would give. */
struct Shown
{
    int selectedTrack = 0;
    juce::String setName = "Untitled set";
    juce::String slotTitle = "Juno";
    bool fxSelected = false;
    bool slotHasInstance = true;
    bool hasVoice = true;
    std::vector<vesk::core::ParameterDescriptor> voiceParams = descriptors ({ "Cutoff", "Resonance", "Attack" });
    std::vector<vesk::core::ParameterDescriptor> fxParams = descriptors ({ "Gain", "Mix" });
    juce::String fxName = "Delay";
    bool hasFx = true;
};

inline void show (PerformView& view, const vesk::core::Rack& rack, const Shown& s)
{
    // The argument order must follow refresh's parameter list; the two brace arguments are always
    // empty, whatever Shown holds.
    view.refresh (rack, s.selectedTrack, s.setName, s.slotTitle, s.fxSelected, s.slotHasInstance, s.hasVoice,
                  s.voiceParams, {}, s.fxParams, {}, s.fxName, s.hasFx);
}
} // namespace performtest
