// Loading plug-ins into the rack: the ".vst3" file action (Ctrl+P), the plug-in cards and the presets
// of the browsers. A load from a browser reports its outcome in that browser's status line.
#include "app/vesk-rack-app/controller/MainComponent.h"

#include "app/vesk-rack-app/host/CardMacros.h"
#include "library/AssetKey.h"
#include "library/PlainName.h"

#include <filesystem>
#include <utility>

namespace
{
using vesk::core::Rack;
using vesk::core::Slot;
using vesk::core::SlotKind;
using vesk::core::SlotRef;
using vesk::core::TargetType;

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

int pluginChooserFlags()
{
    using Browser = juce::FileBrowserComponent;
   #if JUCE_LINUX
    // A ".vst3" plug-in is a bundle folder here, so the chooser has to hand back folders too.
    return Browser::openMode | Browser::canSelectFiles | Browser::canSelectDirectories;
   #else
    return Browser::openMode | Browser::canSelectFiles;
   #endif
}

/** The record's name of the slot, empty when there is no record. */
juce::String slotName (const Rack& rack, int track, SlotRef slot)
{
    const auto* record = rack.track (track).slot (slot);
    return record != nullptr ? fromUtf8 (record->name) : juce::String();
}

/** Whether one name contains the other, ignoring case. An empty name stands for no plug-in, so it
    matches nothing (an empty text is contained in every text). */
bool namesMatch (const juce::String& a, const juce::String& b)
{
    return a.isNotEmpty() && b.isNotEmpty() && (a.containsIgnoreCase (b) || b.containsIgnoreCase (a));
}

/** The last part of a plug-in path read from a set, which may have been written on another system:
    either separator counts, and a bundle folder's trailing one is ignored. */
juce::String bundleFileName (const std::string& path)
{
    const auto text = fromUtf8 (path).trimCharactersAtEnd ("/\\");
    return text.substring (juce::jmax (text.lastIndexOfChar ('/'), text.lastIndexOfChar ('\\')) + 1);
}

/** Whether the freshly loaded record is the plug-in the slot named before: the same plug-in name, or
    the same bundle file moved to another folder. */
bool isSamePlugin (const Slot& before, const Slot& loaded)
{
    if (! before.name.empty() && before.name == loaded.name)
        return true;
    const auto bundle = bundleFileName (before.identity.path);
    return bundle.isNotEmpty() && bundle.equalsIgnoreCase (bundleFileName (loaded.identity.path));
}

/** True for a reference from an index file that names a file under the library root: relative,
    every part a plain name, so neither "..", an absolute path nor "~" leads out of the library. */
bool staysInsideLibrary (const std::string& ref)
{
    if (ref.empty() || ref.front() == '~')
        return false;

    for (std::size_t start = 0;;)
    {
        const auto end = ref.find ('/', start);
        if (! vesk::library::isPlainName (ref.substr (start, end == std::string::npos ? end : end - start)))
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}
} // namespace

juce::File MainComponent::defaultPluginFolder()
{
    const auto locations = juce::VST3PluginFormat().getDefaultLocationsToSearch();
    for (int i = 0; i < locations.getNumPaths(); ++i)
        if (locations[i].isDirectory())
            return locations[i];

    return locations.getNumPaths() > 0 ? locations[0] : juce::File();
}

juce::String MainComponent::slotLabel (SlotRef slot)
{
    if (slot.kind == SlotKind::Voice)
        return "Voice";
    return "FX " + juce::String (slot.fx_index + 1);
}

void MainComponent::openPluginChooser (const juce::String& title, std::function<void (const juce::File&)> onResult)
{
    openChooser (title, defaultPluginFolder(), "*.vst3", pluginChooserFlags(), std::move (onResult));
}

void MainComponent::doLoadPluginFile()
{
    openPluginChooser ("Load a VST3 into the selected slot (VOICE or FX)", [this] (const juce::File& file)
    {
        if (file == juce::File())
            return;

        const auto t = selectedTrack();
        loadPluginIntoSlot (t, model.project.rack.track (t).selected_slot, file);
    });
}

bool MainComponent::loadPluginIntoSlot (int track, SlotRef slot, const juce::File& file)
{
    // Closed without its close callback: the old plug-in's values are not copied into the slot.
    closeEditorWindowNow();

    const auto hadPlugin = model.host.hasPlugin (track, slot);
    std::string name;
    JucePluginHost::Descriptors descriptors;
    if (! model.host.loadVst3 (track, slot, file, name, descriptors))
    {
        juce::Logger::writeToLog ("Vesk Rack: VST3 load failed for " + file.getFullPathName());
        return false;
    }

    storeLoadedSlot (track, slot, file, name, descriptors, hadPlugin);
    model.engine.rebuildGraph (model.host, model.project.rack);
    model.engine.allNotesOff(); // after the new graph is published
    refreshTrackViews();
    return true;
}

void MainComponent::storeLoadedSlot (int track, SlotRef slot, const juce::File& file, const std::string& name,
                                     const std::vector<vesk::core::ParameterDescriptor>& descriptors, bool hadPlugin)
{
    auto& target = model.project.rack.track (track);
    const auto* current = target.slot (slot);
    auto record = current != nullptr ? *current : Slot {};

    // The state file name, template, bypass and input fields stay: the next save keeps the same file.
    record.name = name;
    record.target_type = slot.kind == SlotKind::Voice ? TargetType::VstInstrument : TargetType::VstFx;
    record.parameters.clear();
    for (const auto& descriptor : descriptors)
        record.parameters.insert_or_assign (descriptor.param_id, descriptor.default_value);
    record.identity.format = "vst3";
    record.identity.path = file.getFullPathName().toStdString();
    record.preset_name.clear();
    if (current != nullptr && ! hadPlugin)
        keepSavedState (record, *current, track, slot);

    if (slot.kind == SlotKind::Voice)
    {
        record.kind = SlotKind::Voice;
        target.voice = std::move (record);
        target.selected_slot = SlotRef { SlotKind::Voice, 0 };
        target.selected_page = 0;
        return;
    }

    // An effect index past the chain names no slot: the plug-in stays in the host, unplayed and unsaved.
    if (auto* effect = target.slot (slot))
    {
        record.kind = SlotKind::Fx;
        *effect = std::move (record);
    }
}

void MainComponent::keepSavedState (Slot& record, const Slot& before, int track, SlotRef slot)
{
    // Only a state file of the set the rack belongs to is the slot's own sound.
    if (currentSetFile == juce::File() || ! JucePluginHost::isStateRefName (record.state_ref))
        return;
    const auto states = currentSetFile.getChildFile ("plugin-states");
    if (! states.getChildFile (fromUtf8 (record.state_ref)).exists())
        return;

    // The plug-in the set names, located where it lives now, gets its sound back. Another plug-in
    // starts from its defaults under a name of its own: saving it must not overwrite that sound.
    if (isSamePlugin (before, record))
        model.host.applySavedState (record, track, slot, std::filesystem::u8path (states.getFullPathName().toStdString()));
    else
        record.state_ref = JucePluginHost::makeStateRef (JucePluginHost::statePrefix (slot));
}

SlotRef MainComponent::takeTargetSlot (bool effect)
{
    auto& track = model.project.rack.track (selectedTrack());
    if (! effect)
    {
        track.selected_slot = SlotRef { SlotKind::Voice, 0 };
        track.selected_page = 0;
        return track.selected_slot;
    }

    if (track.selected_slot.kind == SlotKind::Fx)
        return track.selected_slot;

    Slot newEffect;
    newEffect.kind = SlotKind::Fx;
    newEffect.name = "FX";
    newEffect.target_type = TargetType::VstFx;
    track.fx.push_back (std::move (newEffect));
    track.selected_slot = SlotRef { SlotKind::Fx, static_cast<std::int32_t> (track.fx.size()) - 1 };
    track.selected_page = 0;
    return track.selected_slot;
}

std::optional<juce::File> MainComponent::knownPluginFile (const std::string& cardPath, const std::string& key) const
{
    if (! cardPath.empty())
    {
        const juce::File file (fromUtf8 (cardPath));
        if (file.exists())
            return file;
    }
    return pluginPaths.lookup (key);
}

void MainComponent::doLoadPluginCard (const vesk::library::PluginCard& card, juce::ModifierKeys modifiers)
{
    const auto name = fromUtf8 (card.product);
    const auto key = vesk::library::assetKey (card.vendor, card.product);
    const auto effect = card.type == "fx";

    if (modifiers.isAltDown())
    {
        // The target slot is chosen when the file is, on the track selected then.
        openPluginChooser ("Locate plugin for " + fromUtf8 (card.vendor) + " " + name, [this, key, effect] (const juce::File& file)
        {
            if (file == juce::File())
                return;

            pluginPaths.remember (key, file);
            const auto slot = takeTargetSlot (effect);
            refreshTrackViews();
            if (loadPluginIntoSlot (selectedTrack(), slot, file))
                setMode (0);
        });
        return;
    }

    const auto file = knownPluginFile (card.path, key);
    if (! file)
    {
        plugins.setStatus (name + juce::String::fromUTF8 (" isn't available yet. Refresh Library, or hold \xe2\x8c\xa5 while tapping to locate it."));
        return;
    }

    const auto slot = takeTargetSlot (effect);
    const auto t = selectedTrack();
    refreshTrackViews(); // an appended effect shows before its plug-in is there
    plugins.setStatus ("Loading " + name + ellipsis);

    // Posted so the status shows first; the window may be gone by the time the step runs.
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<MainComponent> (this), t, slot,
                                      pluginFile = *file, name]
    {
        if (self == nullptr)
            return;

        if (self->loadPluginIntoSlot (t, slot, pluginFile))
            self->setMode (0);
        else
            self->plugins.setStatus ("Couldn't load " + name + ".");
    });
}

void MainComponent::doLoadPreset (const vesk::library::BrowserCard& card, const juce::File& presetFile,
                                  juce::ModifierKeys modifiers)
{
    // The target is taken before anything is known about the plug-in: a cancelled or failed load
    // still leaves an appended effect slot.
    const auto slot = takeTargetSlot (card.kind == "fx");
    const auto t = selectedTrack();
    refreshTrackViews();

    const auto locate = modifiers.isAltDown();
    const auto product = fromUtf8 (card.product);

    if (! locate && model.host.hasPlugin (t, slot) && namesMatch (slotName (model.project.rack, t, slot), product))
    {
        const auto error = applyPresetState (card, presetFile, t, slot);
        presets.setStatus (error.isNotEmpty() ? error : "Loaded " + fromUtf8 (card.title) + " into " + slotLabel (slot));
        return;
    }

    const auto key = vesk::library::assetKey (card.vendor, card.product);
    if (locate)
    {
        presets.setStatus ("Locating " + product + ellipsis);
        openPluginChooser ("Locate plugin for " + fromUtf8 (card.vendor) + " " + product,
                           [this, card, presetFile, t, slot, key] (const juce::File& file)
        {
            if (file == juce::File())
            {
                presets.setStatus ("Load cancelled.");
                return;
            }
            pluginPaths.remember (key, file);
            loadPresetPlugin (card, presetFile, t, slot, file);
        });
        return;
    }

    if (const auto file = knownPluginFile (card.pluginPath, key))
        loadPresetPlugin (card, presetFile, t, slot, *file);
    else
        presets.setStatus ("Couldn't resolve " + product
                           + juce::String::fromUTF8 (" \xe2\x80\x94 Refresh Library  (\xe2\x8c\xa5-click LOAD to locate it)"));
}

void MainComponent::loadPresetPlugin (const vesk::library::BrowserCard& card, const juce::File& presetFile, int track,
                                      SlotRef slot, const juce::File& pluginFile)
{
    closeEditorWindowNow();

    const auto hadPlugin = model.host.hasPlugin (track, slot);
    std::string name;
    JucePluginHost::Descriptors descriptors;
    if (! model.host.loadVst3 (track, slot, pluginFile, name, descriptors))
    {
        presets.setStatus ("Load failed: " + pluginFile.getFileName());
        return;
    }

    storeLoadedSlot (track, slot, pluginFile, name, descriptors, hadPlugin);
    const auto error = applyPresetState (card, presetFile, track, slot);
    if (error.isNotEmpty())
    {
        // The record names the new plug-in already: the graph plays it too, without the preset.
        model.engine.rebuildGraph (model.host, model.project.rack);
        refreshTrackViews();
        presets.setStatus (error);
        return;
    }

    presets.setStatus ("Loaded " + fromUtf8 (card.product) + juce::String::fromUTF8 (" \xe2\x86\x92 ") + fromUtf8 (card.title)
                       + presetMismatchNote (card, track, slot));
}

juce::String MainComponent::applyPresetState (const vesk::library::BrowserCard& card, const juce::File& presetFile,
                                              int track, SlotRef slot)
{
    // loadRef comes from an index file: a state outside the library root is never read.
    if (card.loadMechanism != "vesk_state" || ! staysInsideLibrary (card.loadRef))
        return "Unsupported preset state.";
    if (! presetFile.existsAsFile())
        return "Missing sidecar.";
    if (! model.host.restoreState (track, slot, presetFile))
        return "Apply failed.";

    if (auto* record = model.project.rack.track (track).slot (slot))
    {
        record->preset_name = card.title;
        for (const auto& [paramId, value] : model.host.currentValues (track, slot))
            record->parameters.insert_or_assign (paramId, value);
    }
    model.host.setMacros (track, slot, macrosFromCard (card));

    model.engine.rebuildGraph (model.host, model.project.rack);
    refreshTrackViews();
    return {};
}

juce::String MainComponent::presetMismatchNote (const vesk::library::BrowserCard& card, int track, SlotRef slot) const
{
    const auto name = slotName (model.project.rack, track, slot);
    const auto product = fromUtf8 (card.product);
    if (name.isEmpty() || product.isEmpty() || namesMatch (name, product))
        return {};

    return juce::String::fromUTF8 ("  \xe2\x80\x94 (preset is for ") + product + ", plugin is " + name + ")";
}
