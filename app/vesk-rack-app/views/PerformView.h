#pragma once

#include "app/vesk-rack-app/views/ChainView.h"
#include "app/vesk-rack-app/views/ParameterPage.h"
#include "app/vesk-rack-app/views/StatusBar.h"
#include "app/vesk-rack-app/views/TrackCard.h"
#include "core/Rack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

/** The main screen: the status strip, the 16 track cards and the selected track's slot panel (badge,
    title, mute, solo, editor button, chain, and the voice and effect parameter pages). Holds no model;
    every action leaves through a callback and refresh brings it up to date. */
class PerformView : public juce::Component
{
public:
    PerformView();
    ~PerformView() override;

    /** Shows the rack with `selectedTrack`'s slot panel. Throws std::out_of_range for a track outside
        0 to 15, after the cards have been updated. */
    void refresh (const vesk::core::Rack& rack, int selectedTrack, const juce::String& setName,
                  const juce::String& slotTitle, bool fxSelected, bool slotHasInstance, bool hasVoice,
                  std::vector<vesk::core::ParameterDescriptor> voiceParams,
                  const std::map<std::string, float>& voiceValues,
                  std::vector<vesk::core::ParameterDescriptor> fxParams,
                  const std::map<std::string, float>& fxValues, const juce::String& fxName, bool hasFx);

    /** Hands the status strip its three sources. */
    void setStatusSources (std::function<double()> cpuUsage, std::function<bool()> midiActive,
                           std::function<double()> tempo);
    /** Hands the status strip the text of what keeps the rack from being heard (empty when nothing). */
    void setAudioStatusSource (std::function<juce::String()> audioStatus);

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void (int track)> onSelectTrack;
    std::function<void()> onSelectSource;
    std::function<void()> onAddSource;
    std::function<void (int fxIndex)> onSelectFx;
    std::function<void()> onAddFx;
    std::function<void()> onToggleBypass;
    std::function<void()> onToggleMute;
    std::function<void()> onToggleSolo;
    std::function<void()> onMoveFxLeft;
    std::function<void()> onMoveFxRight;
    std::function<void()> onRemoveFx;
    std::function<void()> onRemoveSource;
    std::function<void()> onOpenEditor;
    std::function<void (const std::string& paramId, float value)> onVoiceParameter;
    std::function<void (const std::string& paramId, float value)> onFxParameter;

    juce::Label titleLabel;
    juce::Label voiceHeader;
    juce::Label fxHeader;
    juce::Label voiceEmpty;
    juce::Label fxEmpty;
    juce::TextButton openEditorButton { "Open editor" };
    juce::TextButton muteButton { "M" };
    juce::TextButton soloButton { "S" };
    StatusBar statusBar;
    juce::OwnedArray<TrackCard> cards;
    ChainView chain;
    ParameterPage voicePage;
    ParameterPage fxPage;
    juce::Rectangle<int> slotPanel;
    juce::Rectangle<int> badge;
    juce::String badgeLetter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformView)
};
