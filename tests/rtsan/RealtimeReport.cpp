#include "tests/rtsan/RealtimeReport.h"

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace vesk::rtsan
{
namespace
{
// The realtime entry of the test program carries this in its name; frames beyond it are the test's own.
constexpr std::string_view kRealtimeEntryMark = "InRealtimeContext";

bool startsWith (std::string_view text, std::string_view prefix)
{
    return text.substr (0, prefix.size()) == prefix;
}

bool contains (std::string_view text, std::string_view part)
{
    return text.find (part) != std::string_view::npos;
}

std::string_view baseName (std::string_view path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string_view::npos ? path : path.substr (slash + 1);
}

/** The C and C++ runtime libraries: they only pass a call on, the frame after them made it. */
bool isSystemModule (std::string_view module)
{
    const auto name = baseName (module);
    for (const auto prefix : { "libc.so", "libstdc++.so", "libgcc_s.so", "libm.so", "ld-linux", "libpthread.so", "linux-vdso" })
        if (startsWith (name, prefix))
            return true;
    return false;
}

/** Frames of the sanitizer's own interceptor, at the top of every stack. */
bool isInterceptorFrame (const StackFrame& frame, std::string_view intercepted)
{
    return frame.function == intercepted || startsWith (frame.function, "__interceptor")
           || startsWith (frame.function, "___interceptor") || startsWith (frame.function, "__rtsan")
           || startsWith (frame.function, "__sanitizer");
}

/** Where the host's VST3 code ends: the instance's own frames, the plug-in's module, the realtime entry. */
bool endsVst3HostingCall (const StackFrame& frame)
{
    return contains (frame.function, "VST3PluginInstance") || contains (frame.module, ".vst3/")
           || contains (frame.function, kRealtimeEntryMark);
}

/** The function's name without its argument list: "a::b<c>::f(int) const" gives "a::b<c>::f". */
std::string_view withoutArguments (std::string_view function)
{
    int angleDepth = 0;
    for (std::size_t i = 0; i < function.size(); ++i)
    {
        const auto c = function[i];
        if (c == '<')
            ++angleDepth;
        else if (c == '>')
            angleDepth = std::max (0, angleDepth - 1);
        else if (c == '(' && angleDepth == 0 && i > 0 && ! contains (function.substr (0, i), "operator"))
            return function.substr (0, i);
    }
    return function;
}

std::string keyOf (const BlockingCall& call)
{
    auto key = call.function;
    for (const auto& frame : call.frames)
        key += "\n" + frame.function + " " + frame.location;
    return key;
}
} // namespace

std::vector<BlockingCall> parseReports (std::string_view text, std::size_t* consumed)
{
    // One report: an "ERROR: RealtimeSanitizer" line, the line naming the call in backticks, the stack
    // (written with the program's stack_trace_format "#n pc |module| function |location") and a SUMMARY.
    static const std::regex frameLine (R"(^\s*#\d+ 0x[0-9a-f]+ \|([^|]*)\| (.*) \|([^|]*)$)");
    static const std::regex callLine (R"(function `([^`]+)`)");

    std::vector<BlockingCall> reports;
    std::size_t complete = 0;
    std::size_t pos = 0;
    BlockingCall report;
    bool inReport = false, stackEnded = false;

    while (pos < text.size())
    {
        const auto end = text.find ('\n', pos);
        if (end == std::string_view::npos)
            break; // a line still being written
        const std::string line (text.substr (pos, end - pos));
        pos = end + 1;

        std::smatch match;
        if (contains (line, "ERROR: RealtimeSanitizer"))
        {
            report = {};
            inReport = true;
            stackEnded = false;
        }
        else if (! inReport)
            continue;
        else if (report.function.empty() && std::regex_search (line, match, callLine))
            report.function = match[1];
        else if (std::regex_match (line, match, frameLine))
        {
            if (! stackEnded)
                report.frames.push_back ({ match[1], match[2], match[3] });
            stackEnded = stackEnded || contains (report.frames.back().function, kRealtimeEntryMark);
        }
        else if (startsWith (line, "SUMMARY: RealtimeSanitizer"))
        {
            while (! report.frames.empty() && isInterceptorFrame (report.frames.front(), report.function))
                report.frames.erase (report.frames.begin());
            reports.push_back (std::move (report));
            inReport = false;
            complete = pos;
        }
    }
    if (consumed != nullptr)
        *consumed = inReport ? complete : pos;
    return reports;
}

Classification classify (const BlockingCall& call)
{
    const auto caller = std::find_if (call.frames.begin(), call.frames.end(),
                                      [] (const StackFrame& frame) { return ! isSystemModule (frame.module); });
    if (caller == call.frames.end())
        return { Verdict::fails, "no caller outside the runtime libraries" };

    // A ".vst3" bundle's module is the plug-in's own code, JUCE's plug-in side included.
    if (contains (caller->module, ".vst3/"))
        return { Verdict::pluginModule, "inside the plug-in's own module (" + std::string (baseName (caller->module)) + ")" };

    // On the host side two of JUCE 7's VST3 hosting classes lock on every block or event, and no host
    // can avoid them: the event lists (an Array guarded by a CriticalSection) and the dispatcher of the
    // parameter changes a plug-in reports (it asks the MessageManager, under a mutex, which thread it
    // is on). A lock taken anywhere inside one of their calls counts; anything else they do, growing an
    // event list for one, is the host's to avoid.
    if (call.function == "pthread_mutex_lock" || call.function == "pthread_mutex_unlock")
    {
        const auto end = std::find_if (caller, call.frames.end(), endsVst3HostingCall);
        for (const auto vst3Class : { "MidiEventList", "EditControllerParameterDispatcher" })
            if (std::any_of (caller, end, [vst3Class] (const StackFrame& frame) { return contains (frame.function, vst3Class); }))
                return { Verdict::vst3Hosting, std::string ("built into JUCE 7's VST3 hosting (a lock inside ") + vst3Class + ")" };
    }
    return { Verdict::fails, "host side: the project's code, or JUCE's host code where the engine can avoid it" };
}

std::string describe (const BlockingCall& call)
{
    const auto classification = classify (call);
    std::ostringstream out;
    out << (classification.verdict == Verdict::fails ? "  FAILS  " : "  listed ") << '`' << call.function << "` in "
        << call.phase << ": " << classification.reason << '\n';
    for (const auto& frame : call.frames)
    {
        out << "           " << withoutArguments (frame.function);
        if (frame.location != "<null>")
            out << "  " << baseName (frame.location);
        if (isSystemModule (frame.module) || contains (frame.module, ".vst3/"))
            out << "  [" << baseName (frame.module) << ']';
        out << '\n';
    }
    return out.str();
}

ReportCollector::ReportCollector() : file (std::tmpfile())
{
    if (file == nullptr)
        throw std::runtime_error ("no temporary file for the sanitizer's reports");
    __sanitizer_set_report_fd (reinterpret_cast<void*> (static_cast<std::uintptr_t> (::fileno (file))));
}

ReportCollector::~ReportCollector()
{
    __sanitizer_set_report_fd (reinterpret_cast<void*> (static_cast<std::uintptr_t> (STDERR_FILENO)));
    std::fclose (file);
}

void ReportCollector::collect (const std::string& phase)
{
    std::string text;
    char chunk[65536];
    for (auto offset = readUpTo;;)
    {
        const auto n = ::pread (::fileno (file), chunk, sizeof (chunk), offset);
        if (n <= 0)
            break;
        text.append (chunk, (std::size_t) n);
        offset += n;
    }

    std::size_t consumed = 0;
    for (auto& call : parseReports (text, &consumed))
    {
        call.phase = phase;
        if (seen.insert (keyOf (call)).second)
            calls.push_back (std::move (call));
    }
    readUpTo += (long) consumed;
}

std::vector<BlockingCall> ReportCollector::failing() const
{
    std::vector<BlockingCall> result;
    std::copy_if (calls.begin(), calls.end(), std::back_inserter (result),
                  [] (const BlockingCall& call) { return classify (call).verdict == Verdict::fails; });
    return result;
}
} // namespace vesk::rtsan
