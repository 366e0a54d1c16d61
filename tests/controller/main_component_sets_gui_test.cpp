// The set actions on a display: a new set and a set load close an open plug-in editor window at once,
// without its close action (which would copy its values back into a slot), and the set choosers open
// JUCE's own dialog.
#include "tests/controller/ControllerFixture.h"
#include "tests/controller/StandaloneClaim.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace controllertest;
using hosttest::kVoice;

// Searches depth-first: each child is checked before its own children, so the first match in child
// order wins; returns nullptr when no component of that type lies anywhere below parent, including
// when parent has no children.
template <typename ComponentType>
ComponentType* findDescendant (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* match = dynamic_cast<ComponentType*> (child))
            return match;
        if (auto* match = findDescendant<ComponentType> (*child))
            return match;
    }
    return nullptr;
}

// A real plug-in editor window goes onto the desktop here, so the fixture starts the controller
// only when this process passes for standalone.
class SetActionsWindowTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test in this fixture runs without
        // the claim.
        ASSERT_TRUE (claimsToBeStandalone);
        start();
    }

    // Writes track 0's voice record and loads the matching host instance, so a later save finds a
    // record and an instance that agree.
    void loadSynth()
    {
        auto& voice = rack().track (0).voice.emplace();
        voice.name = "Test Synth";
        voice.target_type = vesk::core::TargetType::VstInstrument;
        voice.identity = { "vst3", hosttest::testPlugin ("Test Synth.vst3").getFullPathName().toStdString() };
        ASSERT_TRUE (hosttest::loadInto (model->host, 0, kVoice, hosttest::testPlugin ("Test Synth.vst3")));
    }

    void openEditor()
    {
        // The close action only counts calls; a count still at zero at the end shows newSet and
        // loadSet dropped the window without running it.
        main->editorWindow = std::make_unique<PluginEditorWindow> (model->host.instanceFor (0, kVoice), "Test Synth",
                                                                   [this] { ++closeActions; });
        ASSERT_TRUE (main->editorWindow->isOnDesktop());
    }

    int closeActions = 0;
};

TEST_F (SetActionsWindowTest, NewSetAndEveryLoadCloseTheEditorWindowWithoutItsCloseAction)
{
    loadSynth();
    const auto folder = fileOf (home.scratch / "Synth.veskrack");
    main->saveSet (folder);
    ASSERT_EQ (main->currentSetFile, folder);

    openEditor();
    main->newSet();
    EXPECT_EQ (main->editorWindow, nullptr);

    loadSynth();
    openEditor();
    main->loadSet (fileOf (home.scratch / "Nothing.veskrack"));
    EXPECT_EQ (main->editorWindow, nullptr) << "a failed load closes it too";
    EXPECT_TRUE (log.taken().contains ("Vesk Rack load failed: no project.json in " + fileOf (home.scratch / "Nothing.veskrack").getFullPathName()));

    openEditor();
    main->loadSet (folder);
    EXPECT_EQ (main->editorWindow, nullptr);
    EXPECT_TRUE (model->host.hasPlugin (0, kVoice));
    EXPECT_EQ (closeActions, 0);
}

TEST_F (SetActionsWindowTest, SaveAsOpensJucesOwnDialogOnTheSuggestedSetFolder)
{
    // doSaveAs here opens a real chooser held in main->chooser; its dialog is found among the
    // desktop's top-level components.
    main->doSaveAs();
    ASSERT_NE (main->chooser, nullptr);

    juce::FileChooserDialogBox* dialog = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents() && dialog == nullptr; ++i)
        dialog = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i));
    ASSERT_NE (dialog, nullptr) << "not JUCE's own dialog";
    EXPECT_EQ (dialog->getName(), "Save set as");

    auto* browser = findDescendant<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (browser->isSaveMode());
    // Index 0 is the suggested file: the sets folder joined with the untitled set's name and the
    // set ending.
    EXPECT_EQ (browser->getSelectedFile (0), main->setsDirectory().getChildFile ("Untitled set.veskrack"));

    main->chooser = nullptr; // closes the dialog
}
} // namespace
