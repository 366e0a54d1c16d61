#include "app/vesk-rack-app/controller/LibraryRefresher.h"

#include "app/vesk-rack-app/controller/ToolProcess.h"

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const toolName = "vesk-refresh";
// Where a build tree puts the tool, looked for above the program's folder when it is not beside it.
const char* const buildOutputTool = "build/bin/vesk-refresh";
const juce::String progressPrefix = "@PROGRESS ";
constexpr int outputWaitMs = 40;

/** Owned by us or root, and writable by nobody else. */
bool isOnlyOurs (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    const bool ownerTrusted = info.st_uid == ::geteuid() || info.st_uid == 0;
    return ownerTrusted && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool isOnlyOursUpToRoot (juce::File file)
{
    for (;;)
    {
        if (! isOnlyOurs (file))
            return false;
        const auto parent = file.getParentDirectory();
        if (parent == file)
            return true;
        file = parent;
    }
}

/** A tool found by walking upwards may lie in a tree that another user can write to (anything in a
    shared temporary folder): it runs only when nobody but us or root could have put it there or
    renamed a folder on its way, both along the path as found and along the path links lead to. */
bool isSafeToRun (const juce::File& tool)
{
    char resolved[PATH_MAX];
    if (::realpath (tool.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return false;
    return isOnlyOursUpToRoot (tool) && isOnlyOursUpToRoot (juce::File (juce::String::fromUTF8 (resolved)));
}

/** The leading decimal integer (optional sign); 0 when there is none, saturated when too long. */
long percentOf (const juce::String& text)
{
    return std::strtol (text.toRawUTF8(), nullptr, 10);
}

juce::String decodeUtf8 (const std::string& bytes, size_t start, size_t end)
{
    return juce::String::fromUTF8 (bytes.data() + start, static_cast<int> (end - start));
}
} // namespace

LibraryRefresher::LibraryRefresher (const juce::File& folder)
    : juce::Thread ("vesk-library-refresh"),
      programFolder (folder)
{
}

LibraryRefresher::~LibraryRefresher()
{
    stopThread (5000);
}

void LibraryRefresher::start (bool refreshAssetsOnly, const juce::String& root)
{
    if (isRefreshing())
        return;

    // The last refresh has been reported, but its thread may not have returned from run() yet,
    // and juce::Thread ignores a start until it has.
    stopThread (5000);

    assetsOnly = refreshAssetsOnly;
    libraryRoot = root;
    refreshing->store (true);
    if (! startThread())
        postFinished ("Failed to launch vesk-refresh.", false);
}

bool LibraryRefresher::isRefreshing() const
{
    return refreshing->load();
}

void LibraryRefresher::run()
{
    const auto tool = findToolFrom (programFolder);
    if (! tool.existsAsFile())
    {
        postFinished ("Could not find the vesk-refresh tool next to the app.", false);
        return;
    }

    ToolProcess process;
    if (! process.start (commandLine (tool)))
    {
        postFinished ("Failed to launch vesk-refresh.", false);
        return;
    }

    // Raw bytes, decoded only as whole lines: a read may end inside a line or inside a character.
    std::string pending;
    juce::String log;
    char buffer[4096];
    while (! threadShouldExit())
    {
        // Asked before reading: whatever an ended tool wrote is in the pipe by now, so an empty
        // read after it means all is read (a process it left behind may hold the pipe open).
        const bool ended = ! process.isRunning();
        const auto count = process.readOutput (buffer, sizeof (buffer), ended ? 0 : outputWaitMs);
        if (count == 0)
        {
            if (ended)
                break;
            continue;
        }
        pending.append (buffer, count);
        emitWholeLines (pending, log);
    }

    const bool cancelled = threadShouldExit();
    if (cancelled)
        process.kill();

    const auto lastLine = decodeUtf8 (pending, 0, pending.size());
    if (lastLine.trim().isNotEmpty())
        emitLine (lastLine.trimEnd(), log);

    if (cancelled)
        postFinished ("Refresh cancelled.", false);
    else
        postFinished (log, process.getExitCode() == 0);
}

juce::File LibraryRefresher::findTool()
{
    return findToolFrom (runningProgramFolder());
}

juce::File LibraryRefresher::findToolFrom (const juce::File& folder)
{
    const auto besideProgram = folder.getChildFile (toolName);
    if (besideProgram.existsAsFile())
        return besideProgram;

    for (auto above = folder; above.exists() && above != above.getParentDirectory(); above = above.getParentDirectory())
    {
        const auto candidate = above.getChildFile (buildOutputTool);
        if (candidate.existsAsFile() && isSafeToRun (candidate))
            return candidate;
    }
    return {};
}

void LibraryRefresher::emitLine (const juce::String& line, juce::String& log)
{
    if (! line.startsWith (progressPrefix))
    {
        if (line.isNotEmpty())
            log << line << "\n";
        return;
    }

    const auto rest = line.substring (progressPrefix.length()).trimStart();
    const auto space = rest.indexOfChar (' ');
    const auto percent = percentOf (space < 0 ? rest : rest.substring (0, space));
    const auto message = space < 0 ? juce::String() : rest.substring (space + 1);
    if (onProgress)
        juce::MessageManager::callAsync ([callback = onProgress, percent, message]
                                         { callback (juce::jlimit (0.0, 1.0, static_cast<double> (percent) / 100.0), message); });
}

void LibraryRefresher::postFinished (juce::String text, bool ok)
{
    juce::MessageManager::callAsync ([callback = onFinished, state = refreshing, text, ok]
                                     {
                                         // Idle before the owner hears of it, so its handler can start the next refresh.
                                         state->store (false);
                                         if (callback)
                                             callback (text, ok);
                                     });
}

juce::File LibraryRefresher::runningProgramFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

juce::StringArray LibraryRefresher::commandLine (const juce::File& tool) const
{
    juce::StringArray arguments { tool.getFullPathName(), libraryRoot };
    if (assetsOnly)
        arguments.add ("--assets-only");
    return arguments;
}

void LibraryRefresher::emitWholeLines (std::string& pending, juce::String& log)
{
    size_t lineStart = 0;
    for (auto lineEnd = pending.find ('\n'); lineEnd != std::string::npos; lineEnd = pending.find ('\n', lineStart))
    {
        emitLine (decodeUtf8 (pending, lineStart, lineEnd).trimEnd(), log);
        lineStart = lineEnd + 1;
    }
    pending.erase (0, lineStart);
}
