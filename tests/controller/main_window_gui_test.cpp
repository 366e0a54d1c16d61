// The main window on a display: its size, title and place, full screen, the keys from the first
// moment, and the real program started twice (one instance per user) and closed by its close button.
#include "app/vesk-rack-app/controller/VeskRackApplication.h"
#include "tests/controller/ControllerFixture.h"
#include "tests/controller/MessageLoop.h"
#include "tests/controller/StandaloneClaim.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

namespace
{
using namespace controllertest;

// Xlib's macros clash with JUCE's names, so the few X calls live at the end of this file.
/** Asks the top-level window with this title to close, as a window manager's close button does. */
bool askWindowToClose (const std::string& title);
/** True once a mapped top-level window with this title exists. */
bool windowExists (const std::string& title);

/** The close protocol's atoms on the display, as a window manager makes them, for as long as this
    lives: a program looks them up at start and, on a bare display, would never learn of a close. */
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    /** True when another client of the display finds both atoms. */
    bool areOnTheDisplay() const;

private:
    void* display = nullptr; // held open: a display whose last client leaves forgets its atoms
};

class MainWindowTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (claimsToBeStandalone);
        model = std::make_unique<AppModel>();
        window = std::make_unique<VeskRackApplication::MainWindow> ("Dalvo Rack", *model);
        log.taken();
    }

    void TearDown() override
    {
        window = nullptr;
        ControllerTest::TearDown();
    }

    MainComponent& content() { return *dynamic_cast<MainComponent*> (window->getContentComponent()); }
    void press (const juce::KeyPress& key) { window->getPeer()->handleKeyPress (key); }

    std::unique_ptr<VeskRackApplication::MainWindow> window;
};

TEST_F (MainWindowTest, OpensTitledCentredAtItsSizeWithTheMainComponentInside)
{
    ASSERT_NE (dynamic_cast<MainComponent*> (window->getContentComponent()), nullptr);
    EXPECT_EQ (window->getName(), "Dalvo Rack");
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isResizable());
    EXPECT_EQ (window->getContentComponent()->getBounds().getWidth(), 1100);
    EXPECT_EQ (window->getContentComponent()->getBounds().getHeight(), 680);

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto offset = window->getBounds().getCentre() - display->userArea.getCentre();
    EXPECT_LE (std::abs (offset.x), 1);
    EXPECT_LE (std::abs (offset.y), 1);

    auto hasCornerResizer = false;
    for (auto* child : window->getChildren())
        hasCornerResizer = hasCornerResizer || dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr;
    EXPECT_TRUE (hasCornerResizer);
}

TEST_F (MainWindowTest, KeysReachTheMainComponentFromTheStartAndF11TogglesFullScreen)
{
    ASSERT_TRUE (dispatchUntil ([this] { return content().hasKeyboardFocus (false); }));

    press (juce::KeyPress ('s', juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier), 0));
    EXPECT_TRUE (log.taken().isEmpty());
    content().playTestNote();
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (model->engine.autoOff.isTimerRunning()) << "a panic cancels the test note's pending release";

    const auto normal = window->getBounds();
    press (juce::KeyPress (juce::KeyPress::F11Key));
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), window.get());
    EXPECT_EQ (window->getBounds(), juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea);

    // The rail's "Full" does the same as F11.
    content().rail.onFull();
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), nullptr);
    EXPECT_EQ (window->getBounds(), normal);
    EXPECT_EQ (content().getWidth(), 1100);
}

TEST_F (MainWindowTest, ClosingWhileFullScreenLeavesNoFullScreenWindowBehind)
{
    content().toggleFullScreen();
    ASSERT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), window.get());

    window = nullptr;
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), nullptr);

    // A new window can go full screen and back as usual.
    window = std::make_unique<VeskRackApplication::MainWindow> ("Dalvo Rack", *model);
    content().toggleFullScreen();
    content().toggleFullScreen();
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), nullptr);
}

juce::FileChooserDialogBox* openDialog()
{
    auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    return modal == nullptr ? nullptr : dynamic_cast<juce::FileChooserDialogBox*> (modal);
}

TEST_F (MainWindowTest, OneChooserAtATimeAnsweringThroughItsCallback)
{
    std::vector<juce::String> answers;
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    const auto start = fileOf (home.home);
    content().openChooser ("First", start, "*.veskrack", flags, [&] (const juce::File& f) { answers.push_back ("first " + f.getFullPathName()); });
    ASSERT_NE (openDialog(), nullptr) << "no dialog of JUCE's own opened";
    auto* first = content().chooser.get();

    // The next chooser replaces the open one, whose answer never comes.
    content().openChooser ("Second", start, "*.veskrack", flags, [&] (const juce::File& f) { answers.push_back ("second " + f.getFullPathName()); });
    EXPECT_NE (content().chooser.get(), first);
    ASSERT_NE (openDialog(), nullptr);
    EXPECT_EQ (openDialog()->getName(), "Second");

    openDialog()->exitModalState (0); // cancelled
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_EQ (answers, (std::vector<juce::String> { "second " }));
}

TEST (Application, RunsItsModelBeforeAnyWindowThenOpensOneAndShutsDownInOrder)
{
    ASSERT_TRUE (claimsToBeStandalone);
    juce::ScopedJuceInitialiser_GUI gui;
    ScratchHome home;
    CapturingLogger log;

    VeskRackApplication app;
    EXPECT_EQ (app.getApplicationName(), "Dalvo Rack");
    EXPECT_EQ (app.getApplicationVersion(), "0.8.0");
    EXPECT_NE (app.model.engine.master, nullptr) << "the engine runs before the window exists";
    EXPECT_EQ (app.mainWindow, nullptr);

    app.initialise ({});
    ASSERT_NE (app.mainWindow, nullptr);
    EXPECT_EQ (app.mainWindow->getName(), "Dalvo Rack");
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &app.lookAndFeel);
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    app.mainWindow->closeButtonPressed();
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent()) << "the close button quits";

    app.shutdown();
    EXPECT_EQ (app.mainWindow, nullptr);
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), &app.lookAndFeel);
}

TEST (Application, QuitsWithoutAWindowWhileAnotherInstanceHoldsTheLock)
{
    ASSERT_TRUE (claimsToBeStandalone);
    juce::ScopedJuceInitialiser_GUI gui;
    ScratchHome home;
    CapturingLogger log;
    const InstanceLock running (InstanceLock::defaultLockFile());
    ASSERT_TRUE (running.isHeld());

    VeskRackApplication app;
    log.taken();
    app.initialise ({});
    EXPECT_EQ (app.mainWindow, nullptr);
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_EQ (log.taken(), juce::StringArray ("Vesk Rack: another Dalvo Rack is already running; this one quits"));
    app.shutdown();
}

/** The real program, started with its own environment, its log going to a file. */
class ProgramProcess
{
public:
    ProgramProcess (const std::map<std::string, std::string>& environment, const std::filesystem::path& logFile)
    {
        pid = ::fork();
        if (pid != 0)
            return;
        for (const auto& [name, value] : environment)
            ::setenv (name.c_str(), value.c_str(), 1);
        const auto out = ::open (logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2 (out, STDOUT_FILENO);
        ::dup2 (out, STDERR_FILENO);
        const std::string program = std::string (VESK_BIN_DIR) + "/vesk-rack-app";
        ::execl (program.c_str(), program.c_str(), "--from-test", static_cast<char*> (nullptr));
        ::_exit (127);
    }

    /** Ends the program as a system quit request does. Killed outright, a program that is connecting to
        JACK just then would leave jackd2's metadata database (shared by every JACK program of the user)
        locked, and every later connect on the machine would wait forever: a test on its own would hang
        the programs of the tests beside it. */
    ~ProgramProcess()
    {
        if (pid <= 0 || exited)
            return;
        ::kill (pid, SIGINT);
        if (waitForExit (20000) < 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    /** The exit code once the program has ended within the time, else -1 (it still runs). */
    int waitForExit (int timeoutMs)
    {
        for (int waited = 0; waited <= timeoutMs; waited += 20)
        {
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                exited = true;
                return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            }
            juce::Thread::sleep (20);
        }
        return -1;
    }

    pid_t pid = -1;
    bool exited = false;
};

/** Asks the program's window to close, again every few seconds as a person clicks again when nothing
    happens, until the program ends: its exit code, or -1 when it still runs after timeoutMs. On a bare
    display an idle program once in about a thousand runs under load let a close go unanswered, most
    likely left unread until the display next had news for it; on a desktop the pointer alone brings that. */
int closeWindowAndWait (ProgramProcess& program, const std::string& title, int timeoutMs)
{
    constexpr int askEveryMs = 4000;
    for (int waited = 0; waited < timeoutMs; waited += askEveryMs)
    {
        askWindowToClose (title);
        if (const auto code = program.waitForExit (askEveryMs); code >= 0)
            return code;
    }
    return -1;
}

/** True when the lock file is held by some process (we cannot take it). */
bool lockIsHeld (const std::filesystem::path& lockFile)
{
    const auto descriptor = ::open (lockFile.c_str(), O_RDWR);
    if (descriptor < 0)
        return false;
    const auto held = ::flock (descriptor, LOCK_EX | LOCK_NB) != 0;
    ::close (descriptor);
    return held;
}

template <typename Condition>
bool eventually (Condition condition, int timeoutMs = 20000)
{
    for (int waited = 0; waited < timeoutMs; waited += 50)
    {
        if (condition())
            return true;
        juce::Thread::sleep (50);
    }
    return condition();
}

TEST (SingleInstance, ASecondStartQuitsWithoutAWindowAndTheFirstRunsOnUntilClosed)
{
    ScratchHome home;
    const std::map<std::string, std::string> environment {
        { "HOME", home.home.string() },
        { "XDG_CONFIG_HOME", (home.scratch / "config").string() },
        { "XDG_RUNTIME_DIR", (home.scratch / "run").string() },
    };
    const auto lockFile = home.scratch / "run" / "vesk-rack.lock";
    const auto title = "Dalvo Rack";
    const WindowManagerAtoms atoms;
    ASSERT_TRUE (atoms.areOnTheDisplay()) << "a program started now would never learn of a close";
    ASSERT_FALSE (windowExists (title)) << "another window of the program is on this display";

    ProgramProcess first (environment, home.scratch / "first.log");
    ASSERT_TRUE (eventually ([&] { return windowExists (title); })) << readWholeFile (home.scratch / "first.log");
    EXPECT_TRUE (lockIsHeld (lockFile));

    ProgramProcess second (environment, home.scratch / "second.log");
    EXPECT_EQ (second.waitForExit (20000), 0);
    EXPECT_NE (readWholeFile (home.scratch / "second.log").find ("Vesk Rack: another Dalvo Rack is already running"),
               std::string::npos);
    EXPECT_EQ (first.waitForExit (0), -1) << "the first instance still runs";

    // Another user's program (another runtime folder) is not held back.
    {
        auto otherUser = environment;
        otherUser["XDG_RUNTIME_DIR"] = (home.scratch / "other-run").string();
        std::filesystem::create_directories (home.scratch / "other-run");
        ProgramProcess other (otherUser, home.scratch / "other.log");
        EXPECT_TRUE (eventually ([&] { return lockIsHeld (home.scratch / "other-run" / "vesk-rack.lock"); }));
        EXPECT_EQ (other.waitForExit (500), -1);
    }

    ASSERT_TRUE (windowExists (title));
    EXPECT_EQ (closeWindowAndWait (first, title, 20000), 0) << readWholeFile (home.scratch / "first.log");
    EXPECT_FALSE (lockIsHeld (lockFile));
    EXPECT_FALSE (windowExists (title));
}
} // namespace

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
/** Windows may go while they are looked at; Xlib's default would end the test for that. */
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

Display* openDisplay()
{
    XSetErrorHandler (ignoreXError);
    return XOpenDisplay (nullptr);
}

/** The mapped top-level windows named title. */
std::vector<Window> windowsTitled (Display* display, const std::string& title)
{
    std::vector<Window> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned int i = 0; i < count; ++i)
    {
        // JUCE writes the name as UTF8_STRING, which XFetchName does not read.
        XTextProperty name {};
        if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
        {
            XWindowAttributes attributes;
            if (title == reinterpret_cast<const char*> (name.value)
                && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                found.push_back (children[i]);
            XFree (name.value);
        }
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

bool windowExists (const std::string& title)
{
    Display* display = openDisplay();
    if (display == nullptr)
        return false;
    const auto found = ! windowsTitled (display, title).empty();
    XCloseDisplay (display);
    return found;
}

WindowManagerAtoms::WindowManagerAtoms() : display (openDisplay())
{
    if (display == nullptr)
        return;
    XInternAtom (static_cast<Display*> (display), "WM_PROTOCOLS", False);
    XInternAtom (static_cast<Display*> (display), "WM_DELETE_WINDOW", False);
    XSync (static_cast<Display*> (display), False);
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

bool WindowManagerAtoms::areOnTheDisplay() const
{
    if (display == nullptr)
        return false;
    Display* other = openDisplay();
    if (other == nullptr)
        return false;
    const auto found = XInternAtom (other, "WM_PROTOCOLS", True) != None && XInternAtom (other, "WM_DELETE_WINDOW", True) != None;
    XCloseDisplay (other);
    return found;
}

bool askWindowToClose (const std::string& title)
{
    Display* display = openDisplay();
    if (display == nullptr)
        return false;
    const auto windows = windowsTitled (display, title);
    for (const auto window : windows)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
    }
    XFlush (display);
    XCloseDisplay (display);
    return ! windows.empty();
}
} // namespace
