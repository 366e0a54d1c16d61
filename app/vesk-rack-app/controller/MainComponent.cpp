/*
 * Builds the window's content: a rail of mode buttons beside one screen at a time, with a source
 * picker and a set panel laid over the screens. Modes are 0 Perform, 1 Browse (the preset or
 * plug-in browser), 2 Edit and 3 Setup, and setMode shows just one of them and hides both
 * overlays. Every screen reports through callbacks wired in the constructor. Rack changes go
 * through applyCommand on the model's command context, and refreshTrackViews then pushes the
 * selected track's state to the engine, Perform and Edit. Library refreshes run on the refresher,
 * whose reports come back on the message thread.
 */
#include "app/vesk-rack-app/controller/MainComponent.h"

#include "app/vesk-rack-app/views/Palette.h"
#include "core/CommandReducer.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
using vesk::core::SlotKind;
using vesk::core::SlotRef;

// resized clamps this to the window width, so a narrower window gives the rail all of it and never
// a negative remainder.
constexpr int kRailWidth = 78;

juce::String fromUtf8 (const std::string& text)
{
    // Passes the byte count, so the string is converted by its size rather than up to a
    // terminating null.
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

juce::StringArray toStringArray (const std::vector<std::string>& names)
{
    juce::StringArray result;
    for (const auto& name : names)
        result.add (fromUtf8 (name));
    return result;
}

/** The slot's name, or what stands in for an empty slot, then the track's two-digit number. */
juce::String slotTitle (const vesk::core::Track& track, std::int32_t t)
{
    const auto& selection = track.selected_slot;
    const auto* slot = track.selectedSlot();

    juce::String title;
    // A slot that exists but has an empty name falls through to the same placeholder as a missing
    // slot.
    if (slot != nullptr && ! slot->name.empty())
        title = fromUtf8 (slot->name);
    else if (selection.kind == SlotKind::Fx)
        title = "FX " + juce::String (selection.fx_index + 1) + juce::String::fromUTF8 (" \xe2\x80\x94 empty");
    else
        title = juce::String::fromUTF8 ("Voice \xe2\x80\x94 empty");

    // The track number is shown one-based and padded to two digits: t = 4 gives "05", and t = 11
    // gives "12".
    return title + juce::String::fromUTF8 ("     \xc2\xb7     track ") + juce::String (t + 1).paddedLeft ('0', 2);
}

/** The effect the Perform screen's FX page shows: the selected one, else the first, else none (-1). */
std::int32_t fxPageIndex (const vesk::core::Track& track)
{
    // The selected fx_index is returned unchecked; refreshTrackViews checks it against track.fx
    // before reading a name.
    if (track.selected_slot.kind == SlotKind::Fx)
        return track.selected_slot.fx_index;
    return track.fx.empty() ? -1 : 0;
}
} // namespace

MainComponent::MainComponent (AppModel& appModel) : model (appModel)
{
    setWantsKeyboardFocus (true);
    // Listens to every focus change on the desktop so globalFocusChanged can reclaim the keys; the
    // destructor removes the listener.
    juce::Desktop::getInstance().addFocusChangeListener (this);
    // Device changes reach changeListenerCallback, which redraws Setup.
    model.engine.deviceManager.addChangeListener (this);

    addAndMakeVisible (rail);
    wireRail();

    addAndMakeVisible (perform);
    wirePerform();

    // These are added hidden; setMode and updateBrowseVisibility decide which one shows.
    addChildComponent (presets);
    addChildComponent (plugins);
    addChildComponent (edit);
    wireBrowsersAndEdit();
    addChildComponent (setup);
    wireSetup();

    // The callbacks are set before any refresh can start, since the refresher's thread reads them
    // only while it runs.
    wireRefresher();

    // Added last, so they lie above the screens.
    addChildComponent (sourcePicker);
    addChildComponent (setPanel);
    wireOverlays();

    setSize (1100, 680);
    // Opens on Setup (3) when the library index is absent, so the library can be built first;
    // otherwise it opens on Perform (0).
    setMode (isLibraryBuilt() ? 0 : 3);
}

MainComponent::~MainComponent()
{
    // Removes both listeners registered in the constructor, so neither calls into a destroyed
    // component.
    model.engine.deviceManager.removeChangeListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A hidden Setup is skipped: setMode(3) redraws it whenever it is shown, so changes made
    // meanwhile are not lost.
    if (setup.isVisible())
        refreshSetupView();
}

void MainComponent::globalFocusChanged (juce::Component* focusedComponent)
{
    // JUCE drops the focus when the focused control is disabled (a chain's move button at the end
    // of the chain) or goes while hidden, and then the keys go to the window, never reaching us.
    if (focusedComponent != nullptr || ! isShowing())
        return;
    // Focus is taken only while this window has the system focus, so the keys come back here
    // without pulling focus from another window.
    if (auto* peer = getPeer(); peer != nullptr && peer->isFocused())
        grabKeyboardFocus();
}

void MainComponent::wireRail()
{
    rail.onPerform = [this] { setMode (0); };
    rail.onBrowse = [this] { openBrowser (""); };
    rail.onEdit = [this] { setMode (2); };
    rail.onSetup = [this] { setMode (3); };
    rail.onSet = [this] { showSetPanel(); };
    rail.onTest = [this] { playTestNote(); };
    rail.onFull = [this] { toggleFullScreen(); };
    rail.onPanic = [this] { panic(); };
}

void MainComponent::wirePerform()
{
    auto& engine = model.engine;
    // The lambdas hold the engine by reference, so they rely on the model outliving this
    // component.
    perform.setStatusSources ([&engine] { return engine.deviceManager.getCpuUsage(); },
                              [&engine] { return ! engine.midiInputs.isEmpty(); },
                              [&engine] { return engine.tempo(); });
    perform.setAudioStatusSource ([&engine] { return fromUtf8 (engine.outputProblem()); });

    using namespace vesk::core;
    perform.onSelectTrack = [this] (int track) { apply (SelectTrack { track }); };
    perform.onSelectSource = [this] { apply (SelectVoice {}); };
    perform.onAddSource = [this] { showSourcePicker(); };
    perform.onSelectFx = [this] (int fxIndex) { apply (SelectFx { fxIndex }); };
    perform.onAddFx = [this]
    {
        // Selects the voice first, then opens the browser filtered to effects.
        apply (SelectVoice {});
        openBrowser ("fx");
    };
    perform.onToggleBypass = [this] { toggleFxBypass(); };
    perform.onToggleMute = [this] { apply (ToggleMute { selectedTrack() }); };
    perform.onToggleSolo = [this] { apply (ToggleSolo { selectedTrack() }); };
    perform.onMoveFxLeft = [this] { moveFx (-1); };
    perform.onMoveFxRight = [this] { moveFx (1); };
    perform.onRemoveFx = [this] { removeFx(); };
    perform.onRemoveSource = [this] { removeSource(); };
    perform.onOpenEditor = [this] { doEditPlugin(); };
    // Knob turns go straight to the rack and the plug-in: no screen is redrawn while a knob moves.
    perform.onVoiceParameter = [this] (const std::string& paramId, float value)
    {
        // The voice is always slot 0 of kind Voice. applyCommand is called directly rather than
        // apply, so no view is refreshed.
        applyCommand (model.commands, SetParameter { selectedTrack(), SlotRef { SlotKind::Voice, 0 }, paramId, value });
    };
    perform.onFxParameter = [this] (const std::string& paramId, float value) { setFxPageParameter (paramId, value); };
}

void MainComponent::wireBrowsersAndEdit()
{
    presets.onBack = [this] { setMode (0); };
    presets.onShowPlugins = [this]
    {
        browsePlugins = true;
        updateBrowseVisibility();
    };
    presets.onLoadPreset = [this] (const vesk::library::BrowserCard& card, const juce::File& file, juce::ModifierKeys modifiers)
    {
        doLoadPreset (card, file, modifiers);
        // Perform is shown only if the host now holds a plug-in in the selected slot; otherwise
        // the browser stays open.
        const auto t = selectedTrack();
        if (model.host.hasPlugin (t, model.project.rack.track (t).selected_slot))
            setMode (0);
    };

    plugins.onBack = [this] { setMode (0); };
    plugins.onShowPresets = [this]
    {
        browsePlugins = false;
        updateBrowseVisibility();
    };
    plugins.onLoadPluginFile = [this] { doLoadPluginFile(); };
    plugins.onPluginCardClicked = [this] (const vesk::library::PluginCard& card, juce::ModifierKeys modifiers)
    {
        doLoadPluginCard (card, modifiers);
    };

    edit.onParameterChanged = [this] (const std::string& paramId, float value) { setSelectedSlotParameter (paramId, value); };
    edit.onOpenEditor = [this] { doEditPlugin(); };
}

void MainComponent::wireSetup()
{
    setup.onInputDeviceChosen = [this] (const juce::String& name)
    {
        // After the engine switches device, both the track views and Setup are redrawn.
        model.engine.setInputDevice (name, model.host, model.project.rack);
        refreshTrackViews();
        refreshSetupView();
    };
    setup.onOutputDeviceChosen = [this] (const juce::String& name)
    {
        model.engine.setOutputDevice (name, model.host, model.project.rack);
        refreshTrackViews();
        refreshSetupView();
    };
    setup.onRefresh = [this] (bool assetsOnly) { startLibraryRefresh (assetsOnly); };
    // This only asks the thread to stop; run then kills the tool and posts "Refresh cancelled." as
    // the finished report.
    setup.onCancel = [this] { refresher.signalThreadShouldExit(); };
}

void MainComponent::wireRefresher()
{
    // The reports are posted from the refresher's thread and may arrive after this component is gone.
    juce::Component::SafePointer<MainComponent> self (this);
    refresher.onProgress = [self] (double fraction, const juce::String& message)
    {
        if (self != nullptr)
            self->setup.showProgress (fraction, message);
    };
    refresher.onFinished = [self] (const juce::String& log, bool ok)
    {
        if (self != nullptr)
            self->libraryRefreshFinished (log, ok);
    };
}

void MainComponent::wireOverlays()
{
    // An overlay never hides itself: it is hidden here before its action runs.
    sourcePicker.onBrowse = [this]
    {
        sourcePicker.setVisible (false);
        openBrowser ("instrument");
    };
    sourcePicker.onLiveInput = [this] (int channel, const juce::String& label)
    {
        sourcePicker.setVisible (false);
        // Combines the chosen channel with the engine's current input device name.
        setAudioInputSource (channel, label, fromUtf8 (model.engine.currentInputDeviceName()));
    };
    sourcePicker.onCancel = [this] { sourcePicker.setVisible (false); };
    sourcePicker.onOpenSetup = [this]
    {
        sourcePicker.setVisible (false);
        setMode (3);
    };

    setPanel.onNewSet = [this]
    {
        setPanel.setVisible (false);
        newSet();
    };
    setPanel.onLoadSet = [this]
    {
        setPanel.setVisible (false);
        doLoad();
    };
    setPanel.onSave = [this]
    {
        setPanel.setVisible (false);
        doSave();
    };
    setPanel.onSaveAs = [this]
    {
        setPanel.setVisible (false);
        doSaveAs();
    };
    setPanel.onOpenSet = [this] (const juce::File& file)
    {
        const auto setFolder = file; // the panel's list is rebuilt before the next show; keep our own copy
        setPanel.setVisible (false);
        loadSet (setFolder);
    };
    setPanel.onClose = [this] { setPanel.setVisible (false); };
}

std::int32_t MainComponent::selectedTrack() const
{
    return model.project.rack.selected_track;
}

void MainComponent::setFxPageParameter (const std::string& paramId, float value)
{
    const auto t = selectedTrack();
    const auto fxIndex = fxPageIndex (model.project.rack.track (t));
    // With no effect on the track, a turn of a knob on the FX page is dropped.
    if (fxIndex < 0)
        return;
    applyCommand (model.commands, vesk::core::SetParameter { t, SlotRef { SlotKind::Fx, fxIndex }, paramId, value });
}

void MainComponent::setSelectedSlotParameter (const std::string& paramId, float value)
{
    const auto t = selectedTrack();
    // Edit's changes go to whichever slot is selected, voice or effect.
    applyCommand (model.commands,
                  vesk::core::SetParameter { t, model.project.rack.track (t).selected_slot, paramId, value });
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::background));
}

void MainComponent::resized()
{
    auto area = getLocalBounds();
    // Every screen and overlay gets the same area beside the rail; the overlays lie on top because
    // they were added last.
    rail.setBounds (area.removeFromLeft (std::min (kRailWidth, area.getWidth())));

    for (auto* child : std::initializer_list<juce::Component*> { &perform, &presets, &plugins, &edit, &setup,
                                                                 &sourcePicker, &setPanel })
        child->setBounds (area);
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    // The table is rebuilt on each key press. Each entry pairs a key with the action it runs.
    const std::pair<juce::KeyPress, std::function<void()>> shortcuts[] = {
        { juce::KeyPress ('s', ctrl, 0), [this] { doSave(); } },
        { juce::KeyPress ('o', ctrl, 0), [this] { doLoad(); } },
        { juce::KeyPress ('p', ctrl, 0), [this] { doLoadPluginFile(); } },
        { juce::KeyPress (juce::KeyPress::F11Key), [this] { toggleFullScreen(); } },
        { juce::KeyPress (juce::KeyPress::escapeKey), [this] { panic(); } },
    };

    // KeyPress equality compares the modifiers exactly, so Ctrl+Shift+S matches nothing.
    for (const auto& [shortcut, action] : shortcuts)
    {
        if (key == shortcut)
        {
            action();
            // A matched key is consumed. Any other key returns false, so JUCE passes it on.
            return true;
        }
    }
    return false;
}

void MainComponent::apply (const vesk::core::RackCommand& command)
{
    // Every command sent through here is followed by a full view refresh. The knob paths skip this
    // by calling applyCommand directly.
    applyCommand (model.commands, command);
    refreshTrackViews();
}

void MainComponent::refreshTrackViews()
{
    auto& rack = model.project.rack;
    auto& host = model.host;
    const auto t = rack.selected_track;
    // The engine's MIDI target and mute/solo are re-sent on each refresh, so selection and mute
    // changes reach the audio from here.
    model.engine.setMidiTargetTrack (t);
    model.engine.updateMuteSolo (rack);

    const auto& track = rack.track (t);
    const auto selection = track.selected_slot;
    const auto fxSelected = selection.kind == SlotKind::Fx;
    const auto* slot = track.selectedSlot();
    const auto hasInstance = host.hasPlugin (t, selection);
    const auto title = slotTitle (track, t);

    auto voiceParameters = host.pageParameters (t, SlotRef { SlotKind::Voice, 0 });

    const auto fxIndex = fxPageIndex (track);
    const auto hasFx = fxIndex >= 0;
    JucePluginHost::Descriptors fxParameters;
    juce::String fxName;
    if (hasFx)
    {
        fxParameters = host.pageParameters (t, SlotRef { SlotKind::Fx, fxIndex });
        // A selected fx_index beyond track.fx leaves the name empty, while the parameters still
        // come from the host.
        if (fxIndex < static_cast<std::int32_t> (track.fx.size()))
            fxName = fromUtf8 (track.fx[static_cast<std::size_t> (fxIndex)].name);
    }

    perform.refresh (rack, t, fromUtf8 (model.project.name), title, fxSelected, hasInstance, track.voice.has_value(),
                     std::move (voiceParameters), noValues, std::move (fxParameters), noValues, fxName, hasFx);

    // Edit gets the selected slot's descriptors together with that slot's stored values, or
    // noValues when no slot exists.
    edit.setPlugin (title, hasInstance, host.descriptorsFor (t, selection),
                    slot != nullptr ? slot->parameters : noValues);
}

void MainComponent::setMode (int newMode)
{
    // mode is stored before updateBrowseVisibility runs, because that method reads it.
    mode = newMode;
    sourcePicker.setVisible (false);
    setPanel.setVisible (false);
    rail.setActive (newMode);
    perform.setVisible (newMode == 0);
    updateBrowseVisibility();
    edit.setVisible (newMode == 2);
    setup.setVisible (newMode == 3);
    // The engine is told on each mode change whether Setup, which shows the device lists, is on
    // screen.
    model.engine.setDeviceListsShown (newMode == 3);
    // Setup is redrawn on showing because device changes are ignored while it is hidden.
    if (newMode == 3)
        refreshSetupView();
    refreshTrackViews();
}

void MainComponent::updateBrowseVisibility()
{
    // In mode 1 exactly one browser shows: plug-ins when browsePlugins is set, presets otherwise.
    presets.setVisible (mode == 1 && ! browsePlugins);
    plugins.setVisible (mode == 1 && browsePlugins);
}

void MainComponent::openBrowser (const std::string& kind)
{
    presets.setKindFilter (kind);
    plugins.setKindFilter (kind);
    // Each opening starts on the presets page, whichever page was shown last.
    browsePlugins = false;
    setMode (1);
}

juce::File MainComponent::libraryRootDirectory() const
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("VeskLibrary");
}

bool MainComponent::isLibraryBuilt() const
{
    // The library counts as built once its browser index file exists under the library root.
    return libraryRootDirectory().getChildFile ("index/browser-index.json").existsAsFile();
}

juce::File MainComponent::setsDirectory() const
{
    return libraryRootDirectory().getChildFile ("sets");
}

void MainComponent::showSetPanel()
{
    // The saved sets are scanned again each time the panel opens.
    setPanel.setSets (fromUtf8 (model.project.name), findSavedSets (setsDirectory()));
    setPanel.setVisible (true);
    setPanel.toFront (true);
}

void MainComponent::showSourcePicker()
{
    std::vector<InputChoice> choices;
    for (const auto& choice : model.engine.inputChannelChoices())
        choices.push_back ({ fromUtf8 (choice.label), choice.channel });

    // The track is passed one-based, matching the numbers shown elsewhere.
    sourcePicker.setInputs (fromUtf8 (model.engine.currentInputDeviceName()), std::move (choices), selectedTrack() + 1);
    sourcePicker.setVisible (true);
    sourcePicker.toFront (true);
}

void MainComponent::refreshSetupView()
{
    auto& engine = model.engine;
    juce::StringArray channels;
    for (const auto& choice : engine.inputChannelChoices())
        channels.add (fromUtf8 (choice.label));

    // A device that stopped is offered as a choice again: its boxes select nothing, so tapping the
    // same name connects anew (a combo box raises nothing for the item already selected).
    const auto inputs = toStringArray (engine.inputDeviceNames());
    const auto outputProblem = fromUtf8 (engine.outputProblem());
    // An empty output problem counts as playing. Otherwise both current names are blanked, so
    // picking the same device again raises a change.
    const auto playing = outputProblem.isEmpty();
    setup.setAudioDevices (inputs, playing ? fromUtf8 (engine.currentInputDeviceName()) : juce::String(),
                           channels.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 ")),
                           toStringArray (engine.outputDeviceNames()),
                           playing ? fromUtf8 (engine.currentOutputDeviceName()) : juce::String());

    const auto setInput = firstLiveInputDevice();
    // Warns when the set names a live input device that the engine does not have now.
    setup.setDeviceWarnings (setInput.isNotEmpty() && ! engine.hasInputDevice (setInput) ? setInput + " isn't available" : juce::String(),
                             outputProblem);
    refreshLibraryState();
}

void MainComponent::refreshLibraryState()
{
    const auto built = isLibraryBuilt();
    // The refresher counts as idle once its finished report is delivered, even while its thread is
    // still on its way out, so "Refreshing" never outlasts the refresh.
    const juce::String status = refresher.isRefreshing() ? "Refreshing"
                              : lastRefreshFailed        ? "Failed"
                              : built                    ? "Ready"
                                                         : "Not built";
    setup.setLibraryState (libraryRootDirectory().getFullPathName(), status, ! built);
}

void MainComponent::startLibraryRefresh (bool assetsOnly)
{
    // Checked here as well as in start, so an ignored click neither clears lastRefreshFailed nor
    // resets the progress bar.
    if (refresher.isRefreshing())
        return;

    lastRefreshFailed = false;
    setup.showProgress (0.0, juce::String::fromUTF8 (assetsOnly ? "Refreshing assets\xe2\x80\xa6" : "Starting refresh\xe2\x80\xa6"));
    refresher.start (assetsOnly, libraryRootDirectory().getFullPathName());
    refreshLibraryState(); // a "Failed" from the last refresh gives way to "Refreshing"
}

void MainComponent::libraryRefreshFinished (const juce::String& log, bool ok)
{
    // Only a successful refresh reloads the presets and the plug-in library. A failed one leaves
    // both as they were and turns the status to "Failed".
    lastRefreshFailed = ! ok;
    if (ok)
    {
        const auto root = libraryRootDirectory();
        presets.loadLibrary (root);
        plugins.setLibraryRoot (root);
    }
    setup.finishRefresh (log, ok);
    // Its closing refreshLibraryState already reads idle, because the finished report marks the
    // refresher idle before calling here.
    refreshSetupView();
}

void MainComponent::toggleFullScreen()
{
    auto& desktop = juce::Desktop::getInstance();
    // Kiosk mode serves as full screen. If any component holds kiosk mode it is released;
    // otherwise the whole top-level window takes it.
    if (desktop.getKioskModeComponent() != nullptr)
        desktop.setKioskModeComponent (nullptr, false);
    else
        desktop.setKioskModeComponent (getTopLevelComponent(), false);
}

void MainComponent::openChooser (const juce::String& title, const juce::File& initialLocation,
                                 const juce::String& pattern, int chooserFlags,
                                 std::function<void (const juce::File&)> onResult)
{
    // JUCE's Linux dialogs pick files or folders, never both, and a set or a ".vst3" plug-in is a
    // folder taken as one item: every chooser that can pick folders gets JUCE's own dialog, as JUCE
    // itself does on Windows.
    using Browser = juce::FileBrowserComponent;
    const auto picksFolders = (chooserFlags & Browser::canSelectDirectories) != 0;
    // The native dialog is allowed only when folders cannot be picked. The chooser is kept in a
    // member because launchAsync returns at once, and each new chooser replaces the last one.
    chooser = std::make_unique<juce::FileChooser> (title, initialLocation, pattern, ! picksFolders, false, nullptr);
    chooser->launchAsync (chooserFlags, [onResult = std::move (onResult)] (const juce::FileChooser& finished)
    {
        // The answer may open the next chooser, which deletes this one: take the result first.
        const auto result = finished.getResult();
        // An empty callback is skipped, so a chooser opened without one just closes.
        if (onResult)
            onResult (result);
    });
}
