/*
 * Shows one plug-in's editor in a desktop window. The constructor takes the plug-in's own editor,
 * or a generic one when it has none, then shrinks the window to the primary display's user area
 * and shows it. The destructor removes the editor before the shared instance can be released, and
 * the close button only calls the owner back.
 */
#include "app/vesk-rack-app/controller/PluginEditorWindow.h"

PluginEditorWindow::PluginEditorWindow (std::shared_ptr<juce::AudioPluginInstance> pluginInstance,
                                        const juce::String& title, std::function<void()> onCloseCallback)
    : juce::DocumentWindow (title, juce::Colour (0xff0e0f12), juce::DocumentWindow::allButtons, true),
      instance (std::move (pluginInstance)),
      onClose (std::move (onCloseCallback))
{
    setUsingNativeTitleBar (true);

    juce::AudioProcessorEditor* editor = instance->createEditorIfNeeded();
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*instance);
    const auto editorResizable = editor->isResizable();
    setContentOwned (editor, true);

    auto width = getWidth();
    auto height = getHeight();
    auto clipped = false;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        const auto area = display->userArea;
        // Example: a 2400 x 900 window on a 1920 x 1050 user area is clipped to 1920 x 900, so the
        // window is made resizable even when the editor is not.
        clipped = width > area.getWidth() || height > area.getHeight();
        width = std::min (width, area.getWidth());
        height = std::min (height, area.getHeight());
    }

    setResizable (clipped || editorResizable, false);
    centreWithSize (width, height);
    setVisible (true);
}

PluginEditorWindow::~PluginEditorWindow()
{
    // The editor belongs to the instance's processor; it must go before the window lets the instance go.
    clearContentComponent();
}

void PluginEditorWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
