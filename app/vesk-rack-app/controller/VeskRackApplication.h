#pragma once

#include "app/vesk-rack-app/controller/AppModel.h"
#include "app/vesk-rack-app/controller/InstanceLock.h"
#include "app/vesk-rack-app/views/AppLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The program: the model (whose engine runs from construction on, before any window), the look and
    feel and the main window. One instance per user: a second start quits without a window. */
class VeskRackApplication : public juce::JUCEApplication
{
public:
    /** The one window: native title bar, resizable, 1100 x 680 and centred, with a MainComponent over
        the model as its content. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& title, AppModel& model);
        /** Leaves full screen first when this window holds it. */
        ~MainWindow() override;

        /** Asks the application to quit. */
        void closeButtonPressed() override;
        /** Hands the focus on to the main component whenever the window itself gets it, so the keys
            work from the first moment the window shows. */
        void focusGained (juce::Component::FocusChangeType cause) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    VeskRackApplication();
    ~VeskRackApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    /** True: JUCE's own check on Linux is replaced by instanceLock (see InstanceLock for why). The
        program still runs once per user: initialise quits when another instance holds the lock. */
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    // Declared first so it is released last, after the engine has closed the devices.
    std::unique_ptr<InstanceLock> instanceLock;
    AppModel model;
    AppLookAndFeel lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskRackApplication)
};
