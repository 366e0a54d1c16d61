#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** What a browser shows in place of an empty list: a centred title, a dim body line and an
    optional button (shown only while it has a text). */
class EmptyState : public juce::Component
{
public:
    EmptyState();
    ~EmptyState() override;

    void set (const juce::String& newTitle, const juce::String& newBody, const juce::String& buttonText);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The centred box holding the texts (and the button while it is visible). */
    juce::Rectangle<int> contentBox() const;

    std::function<void()> onAction;
    juce::String title;
    juce::String body;
    juce::TextButton actionButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmptyState)
};
