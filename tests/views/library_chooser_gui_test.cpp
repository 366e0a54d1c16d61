#include "app/vesk-rack-app/views/AppLookAndFeel.h"
#include "app/vesk-rack-app/views/PluginBrowser.h"
#include "app/vesk-rack-app/views/PresetBrowserView.h"
#include "tests/views/BrowserFixture.h"

#include <gtest/gtest.h>

#include <memory>

// "Open Library…" of both browsers, through JUCE's own folder dialog on a (virtual) display.

namespace juce
{
// JUCE's own message pump step (the program is built without modal loops); declared here as
// JUCE's modules declare it where they need it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace browsertest;

template <typename Child>
Child* findChild (juce::Component& parent)
{
    if (auto* found = dynamic_cast<Child*> (&parent))
        return found;
    for (auto* child : parent.getChildren())
        if (auto* found = findChild<Child> (*child))
            return found;
    return nullptr;
}

juce::TextButton* buttonLabelled (juce::Component& parent, const juce::String& text)
{
    if (auto* button = dynamic_cast<juce::TextButton*> (&parent); button != nullptr && button->getButtonText() == text)
        return button;
    for (auto* child : parent.getChildren())
        if (auto* found = buttonLabelled (*child, text))
            return found;
    return nullptr;
}

/** Delivers messages until none has come for a little while. */
void deliverPendingMessages()
{
    for (int quietRounds = 0; quietRounds < 10;)
    {
        if (juce::dispatchNextMessageOnSystemQueue (true))
            quietRounds = 0;
        else
        {
            ++quietRounds;
            juce::Thread::sleep (5);
        }
    }
}

juce::FileChooserDialogBox* openDialog()
{
    auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    return modal == nullptr ? nullptr : dynamic_cast<juce::FileChooserDialogBox*> (modal);
}

/** JUCE ignores X errors (such as a window-manager atom that a bare display lacks) only inside a
    standalone application, which the program is and a test is not: the test claims to be one,
    before JUCE first talks to the display. No instance is ever created through it. */
struct StandaloneApplication
{
    StandaloneApplication()
    {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    }
};

class LibraryChooserTest : public ::testing::Test
{
protected:
    LibraryChooserTest() { juce::LookAndFeel::setDefaultLookAndFeel (&lnf); }
    ~LibraryChooserTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** Presses "Open Library…", checks the dialog starts at `expectedStart`, then picks `folder`
        (or cancels when it is empty) and waits for the browser to see the answer. */
    template <typename Browser>
    void chooseThrough (Browser& browser, const juce::File& expectedStart, const juce::File& folder)
    {
        viewtest::clickCentreOf (browser, browser.openLibraryButton);
        auto* dialog = openDialog();
        ASSERT_NE (dialog, nullptr) << "no folder dialog of JUCE's own opened";
        EXPECT_NE (browser.chooser, nullptr);

        auto* files = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (files, nullptr);
        EXPECT_EQ (files->getRoot(), expectedStart);

        if (folder == juce::File())
        {
            dialog->exitModalState (0);
        }
        else
        {
            files->setRoot (folder);
            auto* openButton = buttonLabelled (*dialog, "Open");
            ASSERT_NE (openButton, nullptr);
            openButton->onClick();
        }

        deliverPendingMessages(); // the dialog closes and the chooser's answer arrives
        EXPECT_EQ (openDialog(), nullptr);
    }

    template <typename Browser>
    static std::unique_ptr<Browser> onScreen()
    {
        auto browser = std::make_unique<Browser>();
        browser->setBounds (0, 0, 1022, 680);
        browser->setVisible (true);
        return browser;
    }

    StandaloneApplication standalone;
    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel lnf;
    ScopedHome home;
};

template <typename Browser>
void expectShown (const Browser& browser, const fs::path& root, std::size_t cardCount, const juce::String& status)
{
    EXPECT_EQ (browser.libraryRoot, fileOf (root));
    EXPECT_EQ (browser.cards.size(), cardCount);
    EXPECT_EQ (browser.statusLabel.getText(), status);
}
} // namespace

TEST_F (LibraryChooserTest, EachBrowserOpensAnotherLibraryOrKeepsItsOwnWhenCancelled)
{
    const auto other = home / "Other Library";
    writeLibrary (other, { presetCard ("Pad", "", "", "", "") }, { pluginCard ("Acme", "Synth"), pluginCard ("Acme", "Verb") });
    const auto homeFolder = fileOf (home.scratch.path);

    auto plugins = onScreen<PluginBrowser>();
    chooseThrough (*plugins, homeFolder, juce::File()); // no library yet: starts at home
    EXPECT_EQ (plugins->libraryRoot, juce::File());
    chooseThrough (*plugins, homeFolder, fileOf (other));
    expectShown (*plugins, other, 2, "");
    chooseThrough (*plugins, fileOf (other), juce::File()); // starts at the library shown
    expectShown (*plugins, other, 2, "");

    auto presets = onScreen<PresetBrowserView>();
    chooseThrough (*presets, homeFolder, fileOf (other));
    expectShown (*presets, other, 1, "");
}

TEST_F (LibraryChooserTest, AnUnreadableChosenIndexIsReportedNotFatal)
{
    const auto broken = home / "Broken";
    writeIndexText (broken, "plugin-index.json", "{ \"plugins\": [ 1");
    writeIndexText (broken, "browser-index.json", "{ \"cards\": { \"title\": 1 } }");
    const auto homeFolder = fileOf (home.scratch.path);
    const juce::String prefix ("Couldn't read the library index: ");

    const auto expectReported = [&] (auto& browser, const char* emptyTitle)
    {
        chooseThrough (browser, homeFolder, fileOf (broken));
        EXPECT_EQ (browser.libraryRoot, fileOf (broken));
        EXPECT_TRUE (browser.statusLabel.getText().startsWith (prefix));
        EXPECT_EQ (browser.emptyState.title, emptyTitle);
    };
    expectReported (*onScreen<PluginBrowser>(), "No plugins yet");
    expectReported (*onScreen<PresetBrowserView>(), "No sounds yet");
}
