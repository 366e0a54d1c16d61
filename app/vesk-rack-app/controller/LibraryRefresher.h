#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

/** Runs the "vesk-refresh" tool on a thread of its own and turns its output into reports on the
    message thread: "@PROGRESS <percent> <message>" lines become progress, every other non-empty line
    goes to the log, and exactly one finished report ends each refresh.

    Threads: start, isRefreshing and the cancel (signalThreadShouldExit) come from the message
    thread, which writes the four public fields only while the thread is not running; the thread
    only reads them. Reports cross over through juce::MessageManager::callAsync with copies of the
    callbacks, so a report that arrives after the refresher is gone still runs safely. */
class LibraryRefresher : public juce::Thread
{
public:
    /** The tool is looked for from programFolder: the running program's folder, unless a test
        names another. */
    explicit LibraryRefresher (const juce::File& programFolder = runningProgramFolder());
    /** Stops the thread (waiting up to 5000 ms); a tool that still runs is killed. */
    ~LibraryRefresher() override;

    /** Starts a refresh of libraryRoot unless one is under way: then it does nothing. */
    void start (bool refreshAssetsOnly, const juce::String& root);
    /** True from a start until its finished report has been delivered. The thread may still be on
        its way out then; a start at that moment waits for it rather than being ignored. */
    bool isRefreshing() const;

    void run() override;

    /** The tool next to the running program, else a safe build-output copy above it, else an empty file. */
    static juce::File findTool();
    /** findTool, looking from programFolder. A copy found by walking upwards ("build/bin/vesk-refresh"
        under each folder above) is skipped unless it and every folder on its way from the root,
        as found and with links resolved, belong to us or root and are writable by nobody else. */
    static juce::File findToolFrom (const juce::File& programFolder);

    /** One output line: a progress report (posted to onProgress) or a log line appended to log. */
    void emitLine (const juce::String& line, juce::String& log);
    /** Posts the finished report to the message thread; it marks the refresher idle there first. */
    void postFinished (juce::String text, bool ok);

    // Written on the message thread while the thread is not running; read by the thread.
    std::function<void (double fraction, const juce::String& message)> onProgress;
    std::function<void (const juce::String& text, bool ok)> onFinished;
    bool assetsOnly = false;
    juce::String libraryRoot;

private:
    static juce::File runningProgramFolder();
    juce::StringArray commandLine (const juce::File& tool) const;
    /** Emits every whole line in pending (raw UTF-8 bytes) and keeps the unfinished rest. */
    void emitWholeLines (std::string& pending, juce::String& log);

    const juce::File programFolder;
    /** Cleared on the message thread by the delivered finished report, which may outlive the refresher. */
    const std::shared_ptr<std::atomic<bool>> refreshing = std::make_shared<std::atomic<bool>> (false);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryRefresher)
};
