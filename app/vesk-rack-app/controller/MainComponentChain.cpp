// Editing the selected track's chain outside the plug-in loads (a live input as source, removing the
// source, bypassing, moving and removing effects), the two sound actions and the plug-in editor window.
#include "app/vesk-rack-app/controller/MainComponent.h"

#include "core/CommandReducer.h"

#include <algorithm>
#include <utility>

namespace
{
using vesk::core::Slot;
using vesk::core::SlotKind;
using vesk::core::SlotRef;
using vesk::core::Track;

/** The voice record of a live audio input: nothing of the old voice is kept. */
Slot liveInputSlot (int firstChannel, const juce::String& label, const juce::String& deviceName)
{
    Slot source;
    source.kind = SlotKind::Voice;
    source.name = deviceName.isNotEmpty() ? deviceName.toStdString() : std::string ("Audio input");
    source.target_type = vesk::core::TargetType::AudioInput;
    source.preset_name = label.toStdString();
    source.input_device = deviceName.toStdString();
    source.input_channel_base = firstChannel;
    return source;
}

void select (Track& track, const SlotRef& slot)
{
    track.selected_slot = slot;
    track.selected_page = 0;
}

/** Moves the record at `from` to `to`; the records between shift by one towards `from`. */
void moveRecord (std::vector<Slot>& chain, std::size_t from, std::size_t to)
{
    const auto begin = chain.begin();
    if (from < to)
        std::rotate (begin + (std::ptrdiff_t) from, begin + (std::ptrdiff_t) from + 1, begin + (std::ptrdiff_t) to + 1);
    else
        std::rotate (begin + (std::ptrdiff_t) to, begin + (std::ptrdiff_t) from, begin + (std::ptrdiff_t) from + 1);
}

void rebuildGraphAndRefresh (MainComponent& main)
{
    main.model.engine.rebuildGraph (main.model.host, main.model.project.rack);
    main.refreshTrackViews();
}

/** The values the user left in the plug-in's own editor, into the slot that is at that place now. */
void copyEditorValuesIntoSlot (AppModel& model, std::int32_t t, const SlotRef& ref)
{
    auto* slot = model.project.rack.track (t).slot (ref);
    if (slot == nullptr)
        return;
    for (const auto& [paramId, value] : model.host.currentValues (t, ref))
        slot->parameters[paramId] = value;
}
} // namespace

void MainComponent::closeEditorWindowNow()
{
    editorWindow = nullptr;
}

void MainComponent::setAudioInputSource (int firstChannel, const juce::String& label, const juce::String& deviceName)
{
    const auto t = selectedTrack();
    auto& track = model.project.rack.track (t);
    closeEditorWindowNow();
    model.host.unloadVoice (t);
    track.voice = liveInputSlot (firstChannel, label, deviceName);
    select (track, SlotRef { SlotKind::Voice, 0 });
    // The engine reads the named channels from whatever input device is open: nothing to change there.
    rebuildGraphAndRefresh (*this);
}

void MainComponent::removeSource()
{
    const auto t = selectedTrack();
    auto& track = model.project.rack.track (t);
    if (! track.voice.has_value())
        return;

    closeEditorWindowNow();
    track.voice.reset();
    model.host.unloadVoice (t);
    select (track, SlotRef { SlotKind::Voice, 0 });
    rebuildGraphAndRefresh (*this);
}

void MainComponent::toggleFxBypass()
{
    const auto t = selectedTrack();
    const auto& track = model.project.rack.track (t);
    const auto* slot = track.selectedSlot();
    if (track.selected_slot.kind != SlotKind::Fx || slot == nullptr)
        return;

    applyCommand (model.commands,
                  vesk::core::SetBypassed { t, SlotRef { SlotKind::Fx, track.selected_slot.fx_index }, ! slot->bypassed });
    rebuildGraphAndRefresh (*this); // a bypassed effect is left out of the route
}

void MainComponent::moveFx (int delta)
{
    const auto t = selectedTrack();
    auto& track = model.project.rack.track (t);
    if (track.selected_slot.kind != SlotKind::Fx)
        return;

    // A selection past the end of the chain moves nothing: re-keying the host alone would leave its
    // instances at other places than the records they belong to.
    const auto count = static_cast<std::int32_t> (track.fx.size());
    const auto from = track.selected_slot.fx_index;
    if (from < 0 || from >= count)
        return;
    const auto to = from + delta;
    if (to < 0 || to >= count)
        return;

    if (delta != 0)
        moveRecord (track.fx, static_cast<std::size_t> (from), static_cast<std::size_t> (to));
    model.host.moveFx (t, from, to);
    select (track, SlotRef { SlotKind::Fx, to });
    rebuildGraphAndRefresh (*this);
}

void MainComponent::removeFx()
{
    const auto t = selectedTrack();
    auto& track = model.project.rack.track (t);
    if (track.selected_slot.kind != SlotKind::Fx)
        return;
    const auto index = track.selected_slot.fx_index;

    closeEditorWindowNow();
    if (index >= 0 && index < static_cast<std::int32_t> (track.fx.size()))
        track.fx.erase (track.fx.begin() + index);
    model.host.removeFx (t, index);

    if (track.fx.empty())
        select (track, SlotRef { SlotKind::Voice, 0 });
    else
        select (track, SlotRef { SlotKind::Fx, std::min (index, static_cast<std::int32_t> (track.fx.size()) - 1) });
    rebuildGraphAndRefresh (*this);
}

void MainComponent::panic()
{
    model.engine.allNotesOff();
}

void MainComponent::playTestNote()
{
    model.engine.playTestNote();
}

void MainComponent::doEditPlugin()
{
    const auto t = selectedTrack();
    const auto& track = model.project.rack.track (t);
    const auto ref = track.selected_slot;
    if (! model.host.hasPlugin (t, ref))
        return;
    auto instance = model.host.instanceFor (t, ref);
    if (instance == nullptr)
        return;

    const auto* slot = track.selectedSlot();
    const auto title = slot != nullptr ? juce::String::fromUTF8 (slot->name.c_str()) : juce::String ("Plugin");

    // JUCE hands back the editor the open window still shows: that window has to let go of it (and
    // delete it) before the new window asks for one, or the new window would end up empty.
    closeEditorWindowNow();
    editorWindow = std::make_unique<PluginEditorWindow> (std::move (instance), title,
                                                         [this, t, ref] { editorWindowClosedByUser (t, ref); });
}

void MainComponent::editorWindowClosedByUser (std::int32_t t, const vesk::core::SlotRef& ref)
{
    copyEditorValuesIntoSlot (model, t, ref);

    // This runs inside the window's own close-button handler, so the window goes on a later message,
    // and only if it is still the one open then; this component may be gone by that time.
    juce::Component::SafePointer<MainComponent> self (this);
    juce::Component::SafePointer<PluginEditorWindow> closing (editorWindow.get());
    juce::MessageManager::callAsync ([self, closing]
    {
        if (self == nullptr)
            return;
        if (closing != nullptr && self->editorWindow.get() == closing.getComponent())
            self->editorWindow = nullptr;
        self->refreshTrackViews();
    });
}
