#include "app/vesk-rack-app/controller/VeskRackApplication.h"

#include "app/vesk-rack-app/controller/MainComponent.h"
#include "app/vesk-rack-app/views/Palette.h"

VeskRackApplication::MainWindow::MainWindow (const juce::String& title, AppModel& model)
    : juce::DocumentWindow (title, juce::Colour (Palette::background), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent (model), true);
    setResizable (true, true);
    centreWithSize (1100, 680);
    setVisible (true);
}

VeskRackApplication::MainWindow::~MainWindow()
{
    // The desktop keeps a plain pointer to the full-screen window, which must not outlive it; leaving
    // full screen here, while the window is still whole, also puts its old bounds back.
    auto& desktop = juce::Desktop::getInstance();
    if (desktop.getKioskModeComponent() == this)
        desktop.setKioskModeComponent (nullptr, false);
}

void VeskRackApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void VeskRackApplication::MainWindow::focusGained (juce::Component::FocusChangeType)
{
    // The window is focused only after it is mapped, and its peer then gives the focus to the window
    // itself, where the main component's keys would never arrive.
    if (auto* content = getContentComponent())
        content->grabKeyboardFocus();
}

VeskRackApplication::VeskRackApplication() = default;
VeskRackApplication::~VeskRackApplication() = default;

const juce::String VeskRackApplication::getApplicationName()
{
    return "Dalvo Rack";
}

const juce::String VeskRackApplication::getApplicationVersion()
{
    return "0.8.0";
}

bool VeskRackApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void VeskRackApplication::initialise (const juce::String&)
{
    instanceLock = std::make_unique<InstanceLock> (InstanceLock::defaultLockFile());
    if (! instanceLock->isHeld())
    {
        juce::Logger::writeToLog ("Vesk Rack: another Dalvo Rack is already running; this one quits");
        quit();
        return;
    }

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), model);
}

void VeskRackApplication::shutdown()
{
    mainWindow = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
