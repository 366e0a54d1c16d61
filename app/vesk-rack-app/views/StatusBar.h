#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The strip across the top of the perform screen: the set name at the left; tempo, audio CPU load
    and a MIDI indicator at the right, and in red before them what keeps the rack from being heard.
    Polls its sources twice a second on the message thread and repaints only when a shown value
    changes. */
class StatusBar : public juce::Component,
                  public juce::Timer
{
public:
    StatusBar();
    ~StatusBar() override;

    void setTitle (const juce::String& text);

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    std::function<double()> cpuUsage;  // fraction, 1.0 = 100 %
    std::function<bool()> midiActive;
    std::function<double()> tempo;     // beats per minute
    std::function<juce::String()> audioStatus; // empty while the rack can be heard
    juce::String title;
    int cpuPercent = 0;
    bool midiLit = false;
    double bpm = 120.0;
    juce::String audioText;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBar)
};
