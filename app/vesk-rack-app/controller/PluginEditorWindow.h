#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** A desktop window with one plug-in's own editor (or a generic one when it has none). It shares the
    instance with the host, so the plug-in lives as long as the window even after the host dropped it.
    The close button only runs onClose: the owner decides when the window goes. */
class PluginEditorWindow : public juce::DocumentWindow
{
public:
    /** Shows itself, centred, no larger than the main display's user area. */
    PluginEditorWindow (std::shared_ptr<juce::AudioPluginInstance> pluginInstance, const juce::String& title,
                        std::function<void()> onCloseCallback);
    ~PluginEditorWindow() override;

    void closeButtonPressed() override;

    std::shared_ptr<juce::AudioPluginInstance> instance;
    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditorWindow)
};
