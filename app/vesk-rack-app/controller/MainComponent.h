#pragma once

#include "app/vesk-rack-app/controller/AppModel.h"
#include "app/vesk-rack-app/controller/LibraryRefresher.h"
#include "app/vesk-rack-app/controller/PluginEditorWindow.h"
#include "app/vesk-rack-app/host/PluginPathRegistry.h"
#include "app/vesk-rack-app/views/EditView.h"
#include "app/vesk-rack-app/views/ModeRail.h"
#include "app/vesk-rack-app/views/PanelEntries.h"
#include "app/vesk-rack-app/views/PerformView.h"
#include "app/vesk-rack-app/views/PluginBrowser.h"
#include "app/vesk-rack-app/views/PresetBrowserView.h"
#include "app/vesk-rack-app/views/SetPanel.h"
#include "app/vesk-rack-app/views/SetupView.h"
#include "app/vesk-rack-app/views/SourcePicker.h"
#include "core/RackCommand.h"
#include "library/IndexCards.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** The main window's content and the controller of the whole interface: it owns every screen and
    panel, turns their callbacks into rack commands, engine and host calls and the set, load and chain
    actions, pushes the model back into the screens after each change, switches the four modes
    (0 Perform, 1 Browse, 2 Edit, 3 Setup), handles the keys and runs the library refresh.
    Message thread only; the refresher's reports reach it through a SafePointer. */
class MainComponent : public juce::Component,
                      private juce::FocusChangeListener,
                      private juce::ChangeListener
{
public:
    explicit MainComponent (AppModel& appModel);
    /** Stops listening to focus and device changes; the members then go in reverse order, the
        refresher (and its thread) first. */
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** Ctrl+S, Ctrl+O, Ctrl+P, F11 and Escape, each with exactly those modifiers. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** Applies the command to the rack, then refreshes the engine and the screens. */
    void apply (const vesk::core::RackCommand& command);
    /** Hands the engine the selected track and the mute and solo word, and redraws Perform and Edit. */
    void refreshTrackViews();
    /** Shows one screen; always closes both overlays. No range check: another value shows none. */
    void setMode (int newMode);
    void updateBrowseVisibility();
    /** Browse mode on the preset browser, both browsers filtered to kind ("", "instrument", "fx"). */
    void openBrowser (const std::string& kind);

    /** True when the default library has its browser index. */
    bool isLibraryBuilt() const;
    /** "VeskLibrary" in the home folder, whatever folder a browser has open. */
    juce::File libraryRootDirectory() const;
    juce::File setsDirectory() const;

    void showSetPanel();
    void showSourcePicker();
    /** The device lists and choices, what stands in the way of each, and the library's state. */
    void refreshSetupView();
    /** The input device of the first track, from 0 to 15, whose voice is a live input naming one. */
    juce::String firstLiveInputDevice() const;

    /** Starts the refresh tool over the default library unless a refresh is under way. */
    void startLibraryRefresh (bool assetsOnly);
    void libraryRefreshFinished (const juce::String& log, bool ok);
    void toggleFullScreen();

    /** Every file chooser of the controller opens here: the new chooser replaces (and deletes) the
        one in `chooser`, is launched with the flags, and its answer (an empty file when cancelled)
        goes to onResult. Virtual so a test can answer in place of the dialog. */
    virtual void openChooser (const juce::String& title, const juce::File& initialLocation,
                              const juce::String& pattern, int chooserFlags,
                              std::function<void (const juce::File&)> onResult);

    // Set actions.
    void newSet();
    void doLoad();
    void doSave();
    void doSaveAs();
    void loadSet (const juce::File& setFolder);
    /** Saves into the folder, with ".veskrack" appended unless its name ends so in any case. */
    void saveSet (const juce::File& setFolder);

    // Loading a plug-in file into the selected slot, and loading from the browsers.
    void doLoadPluginFile();
    void doLoadPluginCard (const vesk::library::PluginCard& card, juce::ModifierKeys modifiers);
    void doLoadPreset (const vesk::library::BrowserCard& card, const juce::File& presetFile, juce::ModifierKeys modifiers);
    /** Loads the file into that slot of the track (a voice ignores fx_index), rewrites the slot's
        record, rebuilds the graph and sends a panic. The editor window is closed first, whatever
        the outcome; a failure is logged and changes nothing else. */
    bool loadPluginIntoSlot (int track, vesk::core::SlotRef slot, const juce::File& file);
    /** Loads the preset's plug-in into the slot, then its state; the outcome goes to the preset browser. */
    void loadPresetPlugin (const vesk::library::BrowserCard& card, const juce::File& presetFile, int track,
                           vesk::core::SlotRef slot, const juce::File& pluginFile);
    /** Restores the preset's state into the slot's plug-in: empty on success, else the error text. */
    juce::String applyPresetState (const vesk::library::BrowserCard& card, const juce::File& presetFile, int track,
                                   vesk::core::SlotRef slot);
    /** "  — (preset is for …, plugin is …)" when the slot holds another product than the card names. */
    juce::String presetMismatchNote (const vesk::library::BrowserCard& card, int track, vesk::core::SlotRef slot) const;
    /** The start folder of the ".vst3" choosers: the first default VST3 folder that exists. */
    static juce::File defaultPluginFolder();
    /** "Voice", or "FX " and the effect's 1-based position. */
    static juce::String slotLabel (vesk::core::SlotRef slot);

    // Chain editing, the plug-in editor and the two sound actions.
    void setAudioInputSource (int firstChannel, const juce::String& label, const juce::String& deviceName);
    void removeSource();
    void toggleFxBypass();
    void moveFx (int delta);
    void removeFx();
    void doEditPlugin();
    void panic();
    void playTestNote();
    /** Deletes the plug-in editor window at once, without copying its values into the slot: every
        action that replaces or removes a plug-in, a new set and a set load call this first. */
    void closeEditorWindowNow();

    AppModel& model;
    std::int32_t mode = 0;
    bool browsePlugins = false;
    ModeRail rail;
    PerformView perform;
    PresetBrowserView presets;
    PluginBrowser plugins;
    EditView edit;
    SetupView setup;
    SourcePicker sourcePicker;
    SetPanel setPanel;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::File currentSetFile;
    std::unique_ptr<PluginEditorWindow> editorWindow;
    PluginPathRegistry pluginPaths;
    LibraryRefresher refresher;

    /** The value map handed to a view that has none; always empty. */
    const std::map<std::string, float> noValues;
    /** Set by a failed (or cancelled) refresh, cleared when the next one starts: the Setup screen
        keeps saying "Failed" until then rather than the library's older state. */
    bool lastRefreshFailed = false;

private:
    /** Takes the keyboard focus back when it went nowhere while this window has it. */
    void globalFocusChanged (juce::Component* focusedComponent) override;
    /** The device manager's news (a device that stopped by itself included) reaches an open Setup screen. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void wireRail();
    void wirePerform();
    void wireBrowsersAndEdit();
    void wireSetup();
    void wireRefresher();
    void wireOverlays();
    /** The library card's path, state word and first-refresh flag. */
    void refreshLibraryState();
    std::int32_t selectedTrack() const;
    /** The SetParameter of a Perform FX-page knob: the selected effect, else the first one. */
    void setFxPageParameter (const std::string& paramId, float value);
    void setSelectedSlotParameter (const std::string& paramId, float value);
    /** The editor window's close button: the slot takes the plug-in's values, the window goes later. */
    void editorWindowClosedByUser (std::int32_t t, const vesk::core::SlotRef& ref);

    // Loading helpers.
    /** The slot a card loads into on the selected track: the voice for an instrument, the selected
        effect, or a new empty effect appended and selected. */
    vesk::core::SlotRef takeTargetSlot (bool effect);
    /** The record of a freshly loaded plug-in, written into the track. hadPlugin: the slot held an
        instance before this load (else its saved state may be waiting, see keepSavedState). */
    void storeLoadedSlot (int track, vesk::core::SlotRef slot, const juce::File& file, const std::string& name,
                          const std::vector<vesk::core::ParameterDescriptor>& descriptors, bool hadPlugin);
    /** A plug-in loaded into a slot that had none, whose state_ref names a file of the current set:
        the plug-in the slot named takes that state back; another one gets a new state_ref, so the
        file stays. */
    void keepSavedState (vesk::core::Slot& record, const vesk::core::Slot& before, int track, vesk::core::SlotRef slot);
    /** The card's own plug-in file when it exists, else the one the user located under the key. */
    std::optional<juce::File> knownPluginFile (const std::string& cardPath, const std::string& key) const;
    void openPluginChooser (const juce::String& title, std::function<void (const juce::File&)> onResult);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
