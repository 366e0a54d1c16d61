#pragma once

#include "app/vesk-rack-app/views/ParameterPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

/** The edit screen: the selected slot's badge, title and editor button above a page of its knobs. */
class EditView : public juce::Component
{
public:
    EditView();
    ~EditView() override;

    /** Shows one slot; the badge and the editor button only when a plug-in is loaded in it. */
    void setPlugin (const juce::String& title, bool hasPlugin, std::vector<vesk::core::ParameterDescriptor> params,
                    const std::map<std::string, float>& values);

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void (const std::string& paramId, float value)> onParameterChanged;
    std::function<void()> onOpenEditor;
    juce::Label titleLabel;
    juce::TextButton editorButton { "Open plugin editor" };
    ParameterPage page;
    juce::Rectangle<int> badge;
    juce::String badgeLetter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditView)
};
