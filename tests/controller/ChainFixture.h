#pragma once

#include "app/vesk-rack-app/controller/AppModel.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The test plug-ins put into a track the way a load leaves them: an instance in the host and a
// matching record in the rack, without going through the load actions.

namespace controllertest
{
/** Test Synth as the track's voice, with one stored value and a state file name. */
inline std::shared_ptr<juce::AudioPluginInstance> loadTestVoice (AppModel& model, std::int32_t t)
{
    EXPECT_TRUE (hosttest::loadInto (model.host, t, hosttest::kVoice, hosttest::testPlugin ("Test Synth.vst3")));
    auto& voice = model.project.rack.track (t).voice.emplace();
    voice.name = "Test Synth";
    voice.target_type = vesk::core::TargetType::VstInstrument;
    voice.parameters = { { "p0", 0.5f } };
    voice.state_ref = "voice-0123456789abcdef0123456789abcdef.vststate";
    return model.host.instanceFor (t, hosttest::kVoice);
}

/** A Test Fx appended to the track's chain under the given name. */
inline std::shared_ptr<juce::AudioPluginInstance> appendTestFx (AppModel& model, std::int32_t t, const std::string& name)
{
    auto& chain = model.project.rack.track (t).fx;
    const auto index = static_cast<int> (chain.size());
    EXPECT_TRUE (hosttest::loadInto (model.host, t, hosttest::fx (index), hosttest::testPlugin ("Test Fx.vst3")));
    auto& effect = chain.emplace_back();
    effect.kind = vesk::core::SlotKind::Fx;
    effect.name = name;
    effect.target_type = vesk::core::TargetType::VstFx;
    return model.host.instanceFor (t, hosttest::fx (index));
}
} // namespace controllertest
