// The main component's keys in the real window after the clicks a user makes: every press, drag and
// key goes through the window's peer, as the display delivers them, and Ctrl+S must still ask for a
// set name whatever was clicked before.
#include "app/vesk-rack-app/controller/VeskRackApplication.h"
#include "tests/controller/ChainFixture.h"
#include "tests/controller/ControllerFixture.h"
#include "tests/controller/MessageLoop.h"
#include "tests/controller/StandaloneClaim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
using namespace controllertest;
using hosttest::fx;

/** The main component with its choosers noted by the test instead of opening a dialog. */
class NotingMainComponent : public MainComponent
{
public:
    using MainComponent::MainComponent;

    void openChooser (const juce::String& title, const juce::File&, const juce::String&, int,
                      std::function<void (const juce::File&)>) override
    {
        chooserTitles.add (title);
    }

    juce::StringArray chooserTitles;
};

class KeysAfterClicksTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (claimsToBeStandalone);
        model = std::make_unique<AppModel>();
        window = std::make_unique<VeskRackApplication::MainWindow> ("Dalvo Rack", *model);
        // The window hands the focus to its content once it is mapped; the content is swapped after.
        ASSERT_TRUE (dispatchUntil ([this] { return window->getContentComponent()->hasKeyboardFocus (false); }));
        window->setContentOwned (new NotingMainComponent (*model), true);
        content().grabKeyboardFocus();
        ASSERT_TRUE (content().hasKeyboardFocus (false));
        log.taken();
    }

    void TearDown() override
    {
        window = nullptr;
        ControllerTest::TearDown();
    }

    NotingMainComponent& content() { return *dynamic_cast<NotingMainComponent*> (window->getContentComponent()); }
    vesk::core::Track& track() { return model->project.rack.track (0); }

    /** One mouse event at a point of `c`, through the peer. */
    void mouseAt (juce::Component& c, juce::Point<int> local, juce::ModifierKeys buttons)
    {
        auto* peer = window->getPeer();
        const auto inPeer = peer->getComponent().getLocalPoint (&c, local).toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                ++eventTime);
    }

    /** Moves the mouse to a point of `c`, presses, drags down by `dy` pixels (up when negative) in
        steps and lets go. Positions are taken before the press: the press may delete `c`. */
    void pressAndDrag (juce::Component& c, juce::Point<int> local, int dy)
    {
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        auto& root = *window;
        const auto start = root.getLocalPoint (&c, local);
        mouseAt (root, start, {});
        mouseAt (root, start, left);
        const auto stepBy = dy < 0 ? -4 : 4;
        for (int moved = stepBy; std::abs (moved) <= std::abs (dy); moved += stepBy)
            mouseAt (root, start + juce::Point<int> (0, moved), left);
        mouseAt (root, start + juce::Point<int> (0, dy), {});
    }

    void dragDown (juce::Component& c, int dy) { pressAndDrag (c, c.getLocalBounds().getCentre(), dy); }

    bool ctrlSAsksForAName()
    {
        content().chooserTitles.clear();
        window->getPeer()->handleKeyPress (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0));
        return content().chooserTitles.contains ("Save set as");
    }

    std::unique_ptr<VeskRackApplication::MainWindow> window;
    juce::int64 eventTime = juce::Time::currentTimeMillis();
};

// The knob's value box takes the focus; the keys it does not use go on up to the main component.
TEST_F (KeysAfterClicksTest, CtrlSAsksForANameAfterAKnobIsTurnedOnTheEditScreen)
{
    loadTestVoice (*model, 0);
    appendTestFx (*model, 0, "Test Fx");
    track().selected_slot = fx (0);
    content().rail.onEdit();
    ASSERT_GE (content().edit.page.knobs.size(), 1);
    const auto before = content().edit.page.knobs[0]->slider.getValue();

    dragDown (content().edit.page.knobs[0]->slider, 60);
    ASSERT_LT (content().edit.page.knobs[0]->slider.getValue(), before) << "the drag turned the knob";
    ASSERT_TRUE (deliverPostedMessages());

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE (focused, nullptr) << "keys would go to the window and never reach the main component";
    EXPECT_TRUE (content().isParentOf (focused) || focused == &content());
    EXPECT_TRUE (ctrlSAsksForAName());
}

// A user's round of the screens, knobs turned and controls that rebuild themselves when tapped
// included: each click is checked to have done its work, then Ctrl+S must still ask for a name.
TEST_F (KeysAfterClicksTest, CtrlSAsksForANameAfterEveryKindOfClick)
{
    loadTestVoice (*model, 0);
    appendTestFx (*model, 0, "First");
    appendTestFx (*model, 0, "Second");
    model->engine.rebuildGraph (model->host, model->project.rack);
    auto& ui = content();
    ui.setMode (0);

    struct Step
    {
        const char* what;
        std::function<juce::Component&()> target;
        std::function<bool()> tookEffect; // none for a knob: its value must change
        int dragBy = 0;
        std::function<juce::Point<int>()> at = nullptr; // in the target; its centre when not given
    };
    const auto railRow = [&ui] (int row) { return [&ui, row] { return ui.rail.rowBounds (row).getCentre(); }; };
    const auto pluginsTab = [&ui]
    {
        const auto& tabs = ui.presets.tabs;
        return juce::Point<int> (tabs.getWidth() * 3 / 4, tabs.getHeight() / 2);
    };
    const auto loadSetCard = [&ui] { return ui.setPanel.rows[1].bounds.getCentre(); };

    const std::vector<Step> steps {
        { "a voice knob on Perform (turned up)", [&]() -> juce::Component& { return ui.perform.voicePage.knobs[0]->slider; },
          nullptr, -40 },
        { "an effect knob on Perform", [&]() -> juce::Component& { return ui.perform.fxPage.knobs[0]->slider; },
          nullptr, 40 },
        { "an effect chip, which rebuilds the chain", [&]() -> juce::Component& { return *ui.perform.chain.chips[2]; },
          [&] { return track().selected_slot == fx (1); } },
        { "the selected chip again (bypass)", [&]() -> juce::Component& { return *ui.perform.chain.chips[2]; },
          [&] { return track().fx[1].bypassed; } },
        { "the move-left button, disabled under the tap as its effect reaches the start", [&]() -> juce::Component& { return ui.perform.chain.moveLeftButton; },
          [&] { return track().fx[0].name == "Second"; } },
        { "the source chip, which rebuilds the chain", [&]() -> juce::Component& { return *ui.perform.chain.chips[0]; },
          [&] { return track().selected_slot == hosttest::kVoice; } },
        { "mute", [&]() -> juce::Component& { return ui.perform.muteButton; }, [&] { return track().muted; } },
        { "another track's card", [&]() -> juce::Component& { return *ui.perform.cards[3]; },
          [&] { return model->project.rack.selected_track == 3; } },
        { "the first track's card", [&]() -> juce::Component& { return *ui.perform.cards[0]; },
          [&] { return model->project.rack.selected_track == 0; } },
        { "the rail's Edit", [&]() -> juce::Component& { return ui.rail; }, [&] { return ui.mode == 2; }, 0, railRow (2) },
        { "a knob on Edit", [&]() -> juce::Component& { return ui.edit.page.knobs[0]->slider; },
          nullptr, 40 },
        { "the rail's Browse", [&]() -> juce::Component& { return ui.rail; }, [&] { return ui.presets.isVisible(); }, 0, railRow (1) },
        { "the Plugins tab", [&]() -> juce::Component& { return ui.presets.tabs; }, [&] { return ui.plugins.isVisible(); }, 0, pluginsTab },
        { "the plug-in browser's Fx filter", [&]() -> juce::Component& { return ui.plugins.fxButton; },
          [&] { return ui.plugins.kindFilter == "fx"; } },
        { "the rail's Setup", [&]() -> juce::Component& { return ui.rail; }, [&] { return ui.setup.isVisible(); }, 0, railRow (3) },
        { "the rail's Set", [&]() -> juce::Component& { return ui.rail; }, [&] { return ui.setPanel.isVisible(); }, 0, railRow (4) },
        { "the set panel's Load set card", [&]() -> juce::Component& { return ui.setPanel; },
          [&] { return ! ui.setPanel.isVisible() && ui.chooserTitles.contains ("Load set"); }, 0, loadSetCard },
        { "the rail's Perform", [&]() -> juce::Component& { return ui.rail; }, [&] { return ui.perform.isVisible(); }, 0, railRow (0) },
    };
    for (const auto& step : steps)
    {
        ui.chooserTitles.clear();
        auto& target = step.target();
        ASSERT_TRUE (target.isShowing()) << step.what;
        auto* knob = dynamic_cast<juce::Slider*> (&target);
        const auto valueBefore = knob != nullptr ? knob->getValue() : 0.0;
        pressAndDrag (target, step.at ? step.at() : target.getLocalBounds().getCentre(), step.dragBy);
        ASSERT_TRUE (deliverPostedMessages());
        EXPECT_TRUE (step.tookEffect ? step.tookEffect() : knob->getValue() != valueBefore) << step.what << ": the click missed";
        EXPECT_TRUE (ctrlSAsksForAName()) << "after " << step.what;
    }
}
} // namespace
