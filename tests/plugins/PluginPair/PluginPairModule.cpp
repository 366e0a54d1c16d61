// A VST3 module that holds two effects, as plug-in collections and vendor samples ship them: a
// hand-written factory over the bare VST3 interfaces. Each effect is one object that is its own
// processor and controller, passes stereo audio through and has one parameter named after it.
// Built once as it should be, and once (PLUGIN_PAIR_CLASS_CATEGORY) with its effects registered
// under a class category that JUCE 7's VST3 hosting does not read.
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

#ifndef PLUGIN_PAIR_CLASS_CATEGORY
 // The regular build registers both effects under the standard audio effect category; a build that
 // defines the macro replaces it in both getClassInfo and getClassInfo2.
 #define PLUGIN_PAIR_CLASS_CATEGORY kVstAudioEffectClass
#endif

namespace
{
using namespace Steinberg;
using namespace Steinberg::Vst;

// The factory lists one class per entry: classId is what createInstance matches, name is the class
// name it reports, and parameterName titles the effect's only parameter.
struct EffectType
{
    FUID classId;
    const char* name;
    const char* parameterName;
};

// In factory order: the first is the one a host that loads a bundle's first plug-in gets.
const EffectType effectTypes[] {
    { FUID (0x56534B50, 0x41495201, 0x00000000, 0x00000001), "Pair Gain", "Gain" },
    { FUID (0x56534B50, 0x41495201, 0x00000000, 0x00000002), "Pair Gain Sidechain", "Key Gain" },
};

// Each byte is widened to a char16 without decoding, so non-ASCII bytes become separate code
// units. The copy stops after 127 characters so the terminator still fits in the 128 slots;
// "Input" fills slots 0 to 4 and puts 0 in slot 5.
void copyAscii (const char* text, String128 target)
{
    std::size_t i = 0;
    for (; text[i] != '\0' && i + 1 < 128; ++i)
        target[i] = static_cast<char16> (text[i]);
    target[i] = 0;
}

bool isMonoOrStereo (SpeakerArrangement arrangement)
{
    return arrangement == SpeakerArr::kMono || arrangement == SpeakerArr::kStereo;
}

// A single object serves as component, processor and controller, so every interface pointer handed
// out shares one reference count and one parameter value.
class PassThroughEffect : public IComponent, public IAudioProcessor, public IEditController
{
public:
    explicit PassThroughEffect (const EffectType& typeToUse) : type (typeToUse) {}
    virtual ~PassThroughEffect() = default;

    // Queries for FUnknown and IPluginBase are answered with the IComponent base, so the same
    // pointer comes back whichever of the three is asked for. Each successful query adds a
    // reference through found, and an unknown interface sets the out pointer to null.
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IPluginBase::iid)
            || FUnknownPrivate::iidEqual (iid, IComponent::iid))
            return found (static_cast<IComponent*> (this), object);
        if (FUnknownPrivate::iidEqual (iid, IAudioProcessor::iid))
            return found (static_cast<IAudioProcessor*> (this), object);
        if (FUnknownPrivate::iidEqual (iid, IEditController::iid))
            return found (static_cast<IEditController*> (this), object);
        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        // The result is taken from the decrement itself, because the object may already be deleted
        // by the time it is returned.
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    // IPluginBase, for the component and the controller alike.
    tresult PLUGIN_API initialize (FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }

    // IComponent
    tresult PLUGIN_API getControllerClassId (TUID) override { return kNotImplemented; }
    tresult PLUGIN_API setIoMode (IoMode) override { return kResultOk; }

    // Each direction has exactly one audio bus and no event bus.
    int32 PLUGIN_API getBusCount (MediaType kind, BusDirection) override { return kind == kAudio ? 1 : 0; }

    tresult PLUGIN_API getBusInfo (MediaType kind, BusDirection direction, int32 index, BusInfo& info) override
    {
        if (kind != kAudio || index != 0)
            return kInvalidArgument;
        info.mediaType = kAudio;
        info.direction = direction;
        // The input's channel count follows the last arrangement accepted by setBusArrangements,
        // which gives 1 for mono and 2 for stereo. The output is always stereo.
        info.channelCount = SpeakerArr::getChannelCount (arrangementOf (direction));
        copyAscii (direction == kInput ? "Input" : "Output", info.name);
        info.busType = kMain;
        info.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }

    tresult PLUGIN_API getRoutingInfo (RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus (MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    tresult PLUGIN_API setActive (TBool) override { return kResultOk; }
    // The component's state and the controller's state are the same stored value, so a host
    // restoring either one sets the parameter.
    tresult PLUGIN_API setState (IBStream* state) override { return readValue (state); }
    tresult PLUGIN_API getState (IBStream* state) override { return writeValue (state); }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements (SpeakerArrangement* inputs, int32 inputCount,
                                           SpeakerArrangement* outputs, int32 outputCount) override
    {
        // Only one input and one output are accepted: a mono or stereo input and a stereo output.
        // Any other request is refused and leaves the earlier input arrangement in place.
        if (inputCount != 1 || outputCount != 1 || ! isMonoOrStereo (inputs[0]) || outputs[0] != SpeakerArr::kStereo)
            return kResultFalse;
        inputArrangement = inputs[0];
        return kResultTrue;
    }

    tresult PLUGIN_API getBusArrangement (BusDirection direction, int32 index, SpeakerArrangement& arrangement) override
    {
        if (index != 0)
            return kInvalidArgument;
        arrangement = arrangementOf (direction);
        return kResultOk;
    }

    tresult PLUGIN_API canProcessSampleSize (int32 size) override { return size == kSample32 ? kResultTrue : kResultFalse; }
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing (ProcessSetup&) override { return kResultOk; }
    tresult PLUGIN_API setProcessing (TBool) override { return kResultOk; }

    // The parameter value plays no part here; audio is copied through unchanged. Missing buses and
    // 64-bit processing return success without touching the buffers.
    tresult PLUGIN_API process (ProcessData& data) override
    {
        if (data.numInputs < 1 || data.numOutputs < 1 || data.symbolicSampleSize != kSample32)
            return kResultOk;
        const auto& in = data.inputs[0];
        const auto& out = data.outputs[0];
        for (int32 channel = 0; channel < out.numChannels; ++channel)
        {
            auto* target = out.channelBuffers32[channel];
            // Output channels past the last input channel repeat it: with a mono input, channel 1
            // reads min(1, 0) = 0. An input bus with no channels fills the output with silence,
            // and the copy is skipped when the host processes in place.
            const auto* source = in.numChannels > 0 ? in.channelBuffers32[std::min (channel, in.numChannels - 1)] : nullptr;
            if (source == nullptr)
                std::fill (target, target + data.numSamples, 0.0f);
            else if (source != target)
                std::copy (source, source + data.numSamples, target);
        }
        return kResultOk;
    }

    uint32 PLUGIN_API getTailSamples() override { return kNoTail; }

    // IEditController: the component and the controller share the one value.
    tresult PLUGIN_API setComponentState (IBStream* state) override { return readValue (state); }
    int32 PLUGIN_API getParameterCount() override { return 1; }

    tresult PLUGIN_API getParameterInfo (int32 index, ParameterInfo& info) override
    {
        if (index != 0)
            return kInvalidArgument;
        // info is reset first so that every field not set below reads as zero.
        info = {};
        info.id = parameterId;
        copyAscii (type.parameterName, info.title);
        copyAscii (type.parameterName, info.shortTitle);
        info.defaultNormalizedValue = defaultValue;
        info.flags = ParameterInfo::kCanAutomate;
        return kResultOk;
    }

    tresult PLUGIN_API getParamStringByValue (ParamID id, ParamValue normalized, String128 text) override
    {
        if (id != parameterId)
            return kInvalidArgument;
        char digits[32];
        // The normalized value is shown with two decimals, so 0.5 reads "0.50".
        std::snprintf (digits, sizeof digits, "%.2f", normalized);
        copyAscii (digits, text);
        return kResultOk;
    }

    tresult PLUGIN_API getParamValueByString (ParamID, TChar*, ParamValue&) override { return kNotImplemented; }
    // Plain and normalized values are the same number, so these two conversions return their
    // argument.
    ParamValue PLUGIN_API normalizedParamToPlain (ParamID, ParamValue normalized) override { return normalized; }
    ParamValue PLUGIN_API plainParamToNormalized (ParamID, ParamValue plain) override { return plain; }
    ParamValue PLUGIN_API getParamNormalized (ParamID id) override { return id == parameterId ? value : 0.0; }

    tresult PLUGIN_API setParamNormalized (ParamID id, ParamValue normalized) override
    {
        if (id != parameterId)
            return kInvalidArgument;
        // Out-of-range values are clamped rather than refused: 1.7 is stored as 1.0.
        value = std::clamp (normalized, 0.0, 1.0);
        return kResultOk;
    }

    tresult PLUGIN_API setComponentHandler (IComponentHandler*) override { return kResultOk; }
    IPlugView* PLUGIN_API createView (FIDString) override { return nullptr; }

private:
    static constexpr ParamID parameterId = 0;
    static constexpr ParamValue defaultValue = 0.5;

    tresult found (FUnknown* face, void** object)
    {
        face->addRef();
        *object = face;
        return kResultOk;
    }

    SpeakerArrangement arrangementOf (BusDirection direction) const
    {
        return direction == kInput ? inputArrangement : SpeakerArr::kStereo;
    }

    tresult readValue (IBStream* state)
    {
        ParamValue read = 0.0;
        int32 count = 0;
        // The stream must yield exactly the bytes of one ParamValue in host byte order. A short or
        // failed read returns kResultFalse and keeps the current value, and a full read passes
        // through setParamNormalized, so it is clamped as well.
        if (state == nullptr || state->read (&read, sizeof read, &count) != kResultOk || count != sizeof read)
            return kResultFalse;
        return setParamNormalized (parameterId, read);
    }

    tresult writeValue (IBStream* state)
    {
        int32 count = 0;
        // The raw bytes of the value are written, which is the layout readValue expects.
        if (state == nullptr || state->write (&value, sizeof value, &count) != kResultOk || count != sizeof value)
            return kResultFalse;
        return kResultOk;
    }

    const EffectType& type;
    // The count starts at 1 for whoever creates the object, and that creator must release it.
    std::atomic<uint32> references { 1 };
    SpeakerArrangement inputArrangement = SpeakerArr::kStereo;
    ParamValue value = defaultValue;
};

/** Lives as long as the module, so counting references to it is only for form. */
class PairFactory : public IPluginFactory2
{
public:
    // No reference is added here, which matches addRef and release doing nothing on the factory.
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IPluginFactory::iid)
            || FUnknownPrivate::iidEqual (iid, IPluginFactory2::iid))
        {
            *object = static_cast<IPluginFactory2*> (this);
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
    {
        *info = PFactoryInfo ("Vesk Test", "", "", PFactoryInfo::kUnicode);
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return static_cast<int32> (std::size (effectTypes)); }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        if (! isClass (index))
            return kInvalidArgument;
        const auto& type = effectTypes[index];
        *info = PClassInfo (type.classId.toTUID(), PClassInfo::kManyInstances, PLUGIN_PAIR_CLASS_CATEGORY, type.name);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        if (! isClass (index))
            return kInvalidArgument;
        const auto& type = effectTypes[index];
        *info = PClassInfo2 (type.classId.toTUID(), PClassInfo::kManyInstances, PLUGIN_PAIR_CLASS_CATEGORY, type.name,
                             0, "Fx", "", "1.0.0", kVstVersionString);
        return kResultOk;
    }

    // The out pointer is cleared first, so it is null on every failure path.
    tresult PLUGIN_API createInstance (FIDString classId, FIDString iid, void** object) override
    {
        *object = nullptr;
        for (const auto& type : effectTypes)
        {
            if (! FUnknownPrivate::iidEqual (classId, type.classId.toTUID()))
                continue;
            // The new effect starts at one reference. A successful query adds a second, and the
            // release then leaves the caller holding the only one. A failed query lets the release
            // delete the effect.
            auto* effect = new PassThroughEffect (type);
            const auto result = effect->queryInterface (iid, object);
            effect->release();
            return result;
        }
        // A class ID that matches no entry creates nothing.
        return kNoInterface;
    }

private:
    // Bounds any index against the table, so negative or too-large indexes come back as
    // kInvalidArgument.
    static bool isClass (int32 index) { return index >= 0 && index < static_cast<int32> (std::size (effectTypes)); }
};
} // namespace

extern "C"
{
// The module has nothing to set up or tear down, so both entry and exit report success.
SMTG_EXPORT_SYMBOL bool ModuleEntry (void*) { return true; }
SMTG_EXPORT_SYMBOL bool ModuleExit() { return true; }

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // The factory is a function-local static, built on the first call; every call returns the same
    // object, and it lives until the module is unloaded.
    static PairFactory factory;
    return &factory;
}
}
