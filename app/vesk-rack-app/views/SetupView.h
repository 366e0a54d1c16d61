#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The Setup screen: the library's location and state with the refresh buttons and progress, the
    audio input and output devices, and a note on MIDI. Holds no model: the owner fills it, drives
    the refresh display and acts on its callbacks. */
class SetupView : public juce::Component
{
public:
    SetupView();
    ~SetupView() override;

    /** Fills both device boxes (without raising a choice), names a missing device and sets the
        note under the input box from the input's stereo pairs, joined with " · ". */
    void setAudioDevices (const juce::StringArray& inputs, const juce::String& inputName, const juce::String& channels,
                          const juce::StringArray& outputs, const juce::String& outputName);

    /** What stands in the way of each device, shown in red beside its box; empty shows nothing.
        For example the set's input that is not here, or an output that stopped. */
    void setDeviceWarnings (const juce::String& newInputWarning, const juce::String& newOutputWarning);

    /** The library root's path, its state word ("Ready", "Not built", "Refreshing", "Failed") and
        whether it still needs its first refresh. */
    void setLibraryState (const juce::String& newLibraryPath, const juce::String& newStatus, bool newNeedsFirstRefresh);

    /** Enters or continues the busy state with a fraction (limited to 0..1) and a message. */
    void showProgress (double fraction, const juce::String& message);

    /** Leaves the busy state: the log on one line, and "Ready" or "Failed". */
    void finishRefresh (const juce::String& log, bool ok);

    /** Applies busy and needsFirstRefresh to the buttons and the progress bar, then lays out. */
    void updateRefreshButton();

    /** The library card's status line. */
    juce::String statusText() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void (const juce::String& name)> onInputDeviceChosen;
    std::function<void (const juce::String& name)> onOutputDeviceChosen;
    std::function<void (bool assetsOnly)> onRefresh;
    std::function<void()> onCancel;
    juce::ComboBox inputBox;
    juce::ComboBox outputBox;
    juce::TextButton fullRefreshButton { "Full Refresh" };
    juce::TextButton assetsButton { "Assets only" };
    juce::TextButton cancelButton { "Cancel" };
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };
    juce::String channelNote;
    juce::String inputWarning;
    juce::String outputWarning;
    juce::String libraryPath;
    juce::String status;
    juce::String logText;
    bool needsFirstRefresh = false;
    bool busy = false;
    juce::Rectangle<int> headerArea;
    juce::Rectangle<int> libraryArea;
    juce::Rectangle<int> audioArea;
    juce::Rectangle<int> midiArea;

private:
    void paintLibraryCard (juce::Graphics& g) const;
    void paintAudioCard (juce::Graphics& g) const;
    void paintWarningBeside (juce::Graphics& g, const juce::ComboBox& box, const juce::String& warning) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetupView)
};
