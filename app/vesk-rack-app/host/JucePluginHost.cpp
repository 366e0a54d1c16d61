/*
 * Loads VST3 plug-ins into track slots and keeps each one in a map keyed by track, slot kind and
 * fx index. Each record holds the instance through a shared_ptr, plus lookups from position names
 * ("p0", "p1", …) and from the plug-in's own parameter IDs to its parameters. A load takes the
 * file's first type, creates it at fixed load figures, gives it a bus layout that fits the stereo
 * track buffer, prepares it, and keeps the first eight parameters as descriptors. Descriptors,
 * macro pages, values, parameter changes and state files are then served from those records. Fx
 * moves and removals take all of a track's fx records out of the map and put them back under
 * shifted indices.
 */
#include "app/vesk-rack-app/host/JucePluginHost.h"

#include "core/FileIo.h"

#include <cstdio>
#include <exception>
#include <string_view>

namespace
{
// The figures every instance is created and first prepared at in loadVst3; prepareInstance is what
// moves an instance to other figures.
constexpr double kLoadSampleRate = 44100.0;
constexpr int kLoadBlockSize = 512;
// A plug-in fits a track only when the channels of all its input buses, and of all its output
// buses, each total at most this.
constexpr std::int32_t kTrackBufferChannels = 2;

// Four decimals for the parameter log, e.g. 0.5f gives "0.5000".
std::string fixed4 (float value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.4f", (double) value);
    return text;
}

// Sums every bus on one side, and a disabled bus adds 0: a stereo main plus a disabled sidechain
// totals 2.
std::int32_t totalChannels (const juce::AudioProcessor::BusesLayout& layout, bool isInput)
{
    std::int32_t total = 0;
    for (const auto& set : isInput ? layout.inputBuses : layout.outputBuses)
        total += set.size();
    return total;
}

// Mono in with stereo out (1 and 2) fits; a 5.1 output (6) does not.
bool fitsTrackBuffer (const juce::AudioProcessor::BusesLayout& layout)
{
    return totalChannels (layout, true) <= kTrackBufferChannels
        && totalChannels (layout, false) <= kTrackBufferChannels;
}

/** Reaches AudioProcessor's reader of copyXmlToBinary data, which is protected. */
struct BinaryXml : juce::AudioProcessor
{
    using juce::AudioProcessor::getXmlFromBinary;
};

/** Whether the instance can take the bytes as its state. JUCE's VST3 host takes only the record its
    own getStateInformation makes and passes over anything else without a word, so a cut-off or
    foreign file would otherwise look applied. No state is ever written empty: an empty file is what
    a failed write leaves behind. */
bool takesState (const juce::AudioPluginInstance& instance, const juce::MemoryBlock& data)
{
    if (data.isEmpty())
        return false;
    // Only VST3 data is checked as a record; for any other format, any non-empty data counts as
    // taken.
    if (instance.getPluginDescription().pluginFormatName != juce::VST3PluginFormat::getFormatName())
        return true;
    // A null result means the bytes are not a copyXmlToBinary record at all, for example a cut-off
    // file.
    const auto record = BinaryXml::getXmlFromBinary (data.getData(), static_cast<int> (data.getSize()));
    return record != nullptr && record->hasTagName ("VST3PluginState");
}

std::filesystem::path pathOf (const juce::File& file)
{
    // The JUCE path comes out as UTF-8, so u8path keeps non-ASCII names intact.
    return std::filesystem::u8path (file.getFullPathName().toStdString());
}
} // namespace

JucePluginHost::JucePluginHost()
{
    // Without these registered formats, createPluginInstance could not build the types loadVst3
    // finds.
    formatManager.addDefaultFormats();
}

JucePluginHost::~JucePluginHost() = default;

// The fx index enters the key only for Fx slots; a voice always keys with 0, so track 3's voice is
// {3, voice kind, 0} whatever its fx_index holds.
JucePluginHost::PluginKey JucePluginHost::keyFor (std::int32_t track, const SlotRef& slot)
{
    const auto kind = static_cast<std::int32_t> (slot.kind);
    return { track, kind, slot.kind == vesk::core::SlotKind::Fx ? slot.fx_index : 0 };
}

bool JucePluginHost::loadVst3 (std::int32_t track, const SlotRef& slot, const juce::File& file,
                               std::string& outName, Descriptors& outDescriptors)
{
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> types;
    vst3.findAllTypesForFile (types, file.getFullPathName());
    if (types.isEmpty())
    {
        juce::Logger::writeToLog ("Vesk Rack: no VST3 types in " + file.getFullPathName());
        return false;
    }

    // A file that holds several types loads only the first one listed.
    const auto& type = *types.getFirst();
    juce::String error;
    auto created = formatManager.createPluginInstance (type, kLoadSampleRate, kLoadBlockSize, error);
    if (created == nullptr)
    {
        juce::Logger::writeToLog ("Vesk Rack: VST3 load failed: " + error);
        return false;
    }

    // The engine runs every chain on a stereo buffer; a wider plug-in would read and write
    // channels that are not there, on the audio thread.
    if (! applyTrackBusLayout (*created))
    {
        juce::Logger::writeToLog ("Vesk Rack: VST3 load failed: " + type.name
                                  + " offers no mono or stereo bus layout (" + file.getFullPathName() + ")");
        return false;
    }

    // Prepared only after the layout is settled, so the plug-in sets itself up for the channels it
    // will really get.
    created->prepareToPlay (kLoadSampleRate, kLoadBlockSize);

    LoadedPlugin record;
    const auto& parameters = created->getParameters();
    // Every parameter is settable by "p<i>", and also by the plug-in's own ID when it is a hosted
    // parameter. Only indices 0 to 7 become descriptors, so a plug-in with 20 parameters shows p0
    // to p7 while all 20 stay reachable.
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters.getUnchecked (i);
        record.parametersById["p" + std::to_string (i)] = parameter;
        if (auto* hosted = created->getHostedParameter (i))
            record.parametersByPluginId[hosted->getParameterID().toStdString()] = parameter;
        if (i < 8)
            record.descriptors.push_back (makeDescriptor (i, *parameter));
    }

    outName = type.name.toStdString();
    outDescriptors = record.descriptors;
    // Assigning replaces any record already at this key. The replaced instance then lives only as
    // long as another shared_ptr holds it.
    record.instance = std::shared_ptr<juce::AudioPluginInstance> (created.release());
    plugins[keyFor (track, slot)] = std::move (record);
    return true;
}

bool JucePluginHost::applyTrackBusLayout (juce::AudioProcessor& processor)
{
    // Kept so the plug-in's own layout can be restored when every candidate is refused.
    const auto current = processor.getBusesLayout();

    // All buses are disabled, then the main output is set to stereo. The main input is tried as
    // stereo, then mono, then disabled, and the first layout the plug-in accepts wins.
    auto candidate = current;
    for (auto& set : candidate.inputBuses)
        set = juce::AudioChannelSet::disabled();
    for (auto& set : candidate.outputBuses)
        set = juce::AudioChannelSet::disabled();
    if (! candidate.outputBuses.isEmpty())
        candidate.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();

    juce::Array<juce::AudioChannelSet> mainInputs;
    // With no input buses, the single empty entry only makes the loop below try the output-only
    // candidate once.
    if (candidate.inputBuses.isEmpty())
        mainInputs.add ({});
    else
        mainInputs.addArray ({ juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(),
                               juce::AudioChannelSet::disabled() });

    for (const auto& input : mainInputs)
    {
        if (! candidate.inputBuses.isEmpty())
            candidate.inputBuses.getReference (0) = input;
        if (processor.setBusesLayout (candidate))
            return true;
    }

    // A plug-in that insists on, say, mono in and mono out still fits the buffer as it stands.
    processor.setBusesLayout (current);
    // After every refusal, the plug-in's original layout is kept only if it already fits, e.g.
    // mono in and mono out.
    return fitsTrackBuffer (processor.getBusesLayout());
}

void JucePluginHost::prepareInstance (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    // Releasing first means prepareToPlay always follows a release, even for an instance already
    // prepared at other figures.
    instance.releaseResources();
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);
}

vesk::core::ParameterDescriptor JucePluginHost::makeDescriptor (int index, juce::AudioProcessorParameter& parameter)
{
    vesk::core::ParameterDescriptor descriptor;
    // The ID matches the parametersById key, so onParameterChanged finds it. The range is fixed at
    // 0 to 1 because values are normalized.
    descriptor.param_id = "p" + std::to_string (index);
    descriptor.display_name = parameter.getName (64).toStdString();
    descriptor.short_name = parameter.getName (16).toStdString();
    descriptor.min = 0.0f;
    descriptor.max = 1.0f;
    descriptor.default_value = parameter.getDefaultValue();
    descriptor.unit = parameter.getLabel().toStdString();
    return descriptor;
}

LoadedPlugin* JucePluginHost::findPlugin (std::int32_t track, const SlotRef& slot)
{
    const auto it = plugins.find (keyFor (track, slot));
    return it != plugins.end() ? &it->second : nullptr;
}

const LoadedPlugin* JucePluginHost::findPlugin (std::int32_t track, const SlotRef& slot) const
{
    const auto it = plugins.find (keyFor (track, slot));
    return it != plugins.end() ? &it->second : nullptr;
}

bool JucePluginHost::hasPlugin (std::int32_t track, const SlotRef& slot) const
{
    return findPlugin (track, slot) != nullptr;
}

std::shared_ptr<juce::AudioPluginInstance> JucePluginHost::instanceFor (std::int32_t track, const SlotRef& slot) const
{
    const auto* record = findPlugin (track, slot);
    return record != nullptr ? record->instance : nullptr;
}

// With no plug-in in the slot, the default parameters for the slot's kind are set up afresh on
// each call and returned.
JucePluginHost::Descriptors JucePluginHost::descriptorsFor (std::int32_t track, const SlotRef& slot)
{
    if (const auto* record = findPlugin (track, slot))
        return record->descriptors;

    defaults.setDefaultParameters (static_cast<std::int32_t> (slot.kind));
    vesk::core::IPluginHost& fallback = defaults;
    return fallback.parameters();
}

JucePluginHost::Descriptors JucePluginHost::pageParameters (std::int32_t track, const SlotRef& slot)
{
    const auto* record = findPlugin (track, slot);
    if (record == nullptr)
        return descriptorsFor (track, slot);

    // Each macro's paramIndex, as text, is looked up first as a plug-in parameter ID, then as the
    // position "p<n>"; macros that match neither are skipped, and the page stops at 8.
    Descriptors page;
    for (const auto& macro : record->macros)
    {
        if (page.size() >= 8)
            break;

        const auto number = std::to_string (macro.paramIndex);
        juce::AudioProcessorParameter* parameter = nullptr;
        if (const auto it = record->parametersByPluginId.find (number); it != record->parametersByPluginId.end())
            parameter = it->second;
        else if (const auto byPosition = record->parametersById.find ("p" + number); byPosition != record->parametersById.end())
            parameter = byPosition->second;
        if (parameter == nullptr)
            continue;

        vesk::core::ParameterDescriptor descriptor;
        // The ID is rebuilt from the parameter's index, so it is always a "p" key that
        // onParameterChanged can resolve, even when the macro matched by plug-in ID.
        descriptor.param_id = "p" + std::to_string (parameter->getParameterIndex());
        descriptor.display_name = macro.label.empty() ? descriptor.param_id : macro.label;
        descriptor.short_name = descriptor.display_name;
        // default_value carries the parameter's current value, not its default, so the page opens
        // showing where the plug-in stands.
        descriptor.default_value = parameter->getValue();
        page.push_back (descriptor);
    }
    if (! page.empty())
        return page;

    // When no macro resolved, the page is the first eight load-time descriptors, again holding
    // current values.
    for (std::size_t i = 0; i < std::min<std::size_t> (8, record->descriptors.size()); ++i)
    {
        auto descriptor = record->descriptors[i];
        if (const auto it = record->parametersById.find (descriptor.param_id); it != record->parametersById.end())
            descriptor.default_value = it->second->getValue();
        page.push_back (descriptor);
    }
    return page;
}

std::map<std::string, float> JucePluginHost::currentValues (std::int32_t track, const SlotRef& slot) const
{
    std::map<std::string, float> values;
    // Only descriptor parameters are read, so values cover at most the first eight parameters.
    if (const auto* record = findPlugin (track, slot))
        for (const auto& descriptor : record->descriptors)
            if (const auto it = record->parametersById.find (descriptor.param_id); it != record->parametersById.end())
                values[descriptor.param_id] = it->second->getValue();
    return values;
}

void JucePluginHost::setMacros (std::int32_t track, const SlotRef& slot, std::vector<SlotMacro> macros)
{
    if (auto* record = findPlugin (track, slot))
        record->macros = std::move (macros);
}

bool JucePluginHost::restoreState (std::int32_t track, const SlotRef& slot, const juce::File& file)
{
    // A missing slot or file, an unreadable file, or data that takesState refuses returns false
    // and leaves the plug-in's state untouched.
    const auto* record = findPlugin (track, slot);
    if (record == nullptr || ! file.existsAsFile())
        return false;

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || ! takesState (*record->instance, data))
        return false;
    record->instance->setStateInformation (data.getData(), static_cast<int> (data.getSize()));
    return true;
}

bool JucePluginHost::saveState (std::int32_t track, const SlotRef& slot, const juce::File& file)
{
    // Exceptions from staging or committing become false, as does an empty slot.
    try
    {
        vesk::core::AtomicFileGroup files;
        if (! stageState (track, slot, pathOf (file), files))
            return false;
        files.commit();
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Stages into a caller's group, so several states can be committed together; saveState uses a
// group of one.
bool JucePluginHost::stageState (std::int32_t track, const SlotRef& slot, const std::filesystem::path& file,
                                 vesk::core::AtomicFileGroup& files)
{
    const auto* record = findPlugin (track, slot);
    if (record == nullptr)
        return false;

    juce::MemoryBlock data;
    record->instance->getStateInformation (data);
    // An empty state deletes the file: a stale state from an earlier save must not come back.
    if (data.isEmpty())
        files.stageRemoval (file);
    else
        files.stage (file, std::string_view (static_cast<const char*> (data.getData()), data.getSize()));
    return true;
}

// Moves every fx record of the track out of the map, keyed by its fx index; callers must put back
// what they keep.
std::map<std::int32_t, LoadedPlugin> JucePluginHost::takeFxPlugins (std::int32_t track)
{
    std::map<std::int32_t, LoadedPlugin> taken;
    const auto fxKind = static_cast<std::int32_t> (vesk::core::SlotKind::Fx);
    for (auto it = plugins.begin(); it != plugins.end();)
    {
        const auto& [keyTrack, keyKind, keyIndex] = it->first;
        if (keyTrack == track && keyKind == fxKind)
        {
            taken[keyIndex] = std::move (it->second);
            it = plugins.erase (it);
        }
        else
        {
            ++it;
        }
    }
    return taken;
}

// Moving from 1 to 3 sends 1 to 3, 2 to 1 and 3 to 2. Moving from 3 to 1 sends 3 to 1, 1 to 2 and
// 2 to 3. Indices outside the range stay.
void JucePluginHost::moveFx (std::int32_t track, std::int32_t from, std::int32_t to)
{
    if (from == to)
        return;

    const auto fxKind = static_cast<std::int32_t> (vesk::core::SlotKind::Fx);
    for (auto& [d, record] : takeFxPlugins (track))
    {
        auto moved = d;
        if (d == from)
            moved = to;
        else if (from < to && from < d && d <= to)
            moved = d - 1;
        else if (to < from && to <= d && d < from)
            moved = d + 1;
        plugins[{ track, fxKind, moved }] = std::move (record);
    }
}

// Removing index 2 shifts 3 to 2 and 4 to 3; lower indices stay.
void JucePluginHost::removeFx (std::int32_t track, std::int32_t index)
{
    const auto fxKind = static_cast<std::int32_t> (vesk::core::SlotKind::Fx);
    for (auto& [d, record] : takeFxPlugins (track))
    {
        if (d == index)
            continue; // dropped here: the instance goes once no published graph holds it
        plugins[{ track, fxKind, d > index ? d - 1 : d }] = std::move (record);
    }
}

void JucePluginHost::unloadVoice (std::int32_t track)
{
    // Erases the key keyFor gives a voice, whose index is always 0.
    plugins.erase ({ track, static_cast<std::int32_t> (vesk::core::SlotKind::Voice), 0 });
}

void JucePluginHost::unloadAll()
{
    plugins.clear();
}

void JucePluginHost::onParameterChanged (std::int32_t track, const SlotRef& slot, const std::string& param_id, float value)
{
    // An unknown slot or parameter ID is ignored without a log line.
    const auto* record = findPlugin (track, slot);
    if (record == nullptr)
        return;

    const auto it = record->parametersById.find (param_id);
    if (it == record->parametersById.end())
        return;

    auto& parameter = *it->second;
    // The value is normalized and set inside a begin/end gesture. It is read back right after, so
    // the log pairs what was asked with what the parameter reports.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
    const auto readback = parameter.getValue();

    juce::Logger::writeToLog ("[RACK-37] track=" + juce::String (track) + " slot=" + slotLabel (slot)
                              + " param=" + juce::String::fromUTF8 (param_id.c_str())
                              + " requested=" + fixed4 (value) + " readback=" + fixed4 (readback));
}

juce::String JucePluginHost::slotLabel (const SlotRef& slot)
{
    // Gives "voice", or "fx" and the index, e.g. "fx2".
    if (slot.kind == vesk::core::SlotKind::Voice)
        return "voice";
    return "fx" + juce::String (slot.fx_index);
}
