#pragma once

// What clang's RealtimeSanitizer reports about the audio callback, read back from its report file and
// sorted into the calls the host must not make and the ones it can only list.
#include <cstddef>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::rtsan
{
/** One line of a report's call stack. */
struct StackFrame
{
    std::string module;   // the binary's path
    std::string function; // demangled, with its argument list
    std::string location; // "file:line:column", or "<null>" without debug information
};

/** One distinct blocking call the sanitizer caught inside the realtime context. */
struct BlockingCall
{
    std::string function;           // the intercepted call: "malloc", "pthread_mutex_lock", ...
    std::vector<StackFrame> frames; // innermost first: from the caller of the intercepted call to the realtime entry
    std::string phase;              // the phase of the run in which it was first seen
};

enum class Verdict
{
    fails,        // made by the project's code, or by JUCE's host code where the engine can avoid it
    pluginModule, // made inside a plug-in's own module: listed
    vst3Hosting,  // a lock built into JUCE 7's VST3 hosting, taken on every block or event: listed
};

struct Classification
{
    Verdict verdict = Verdict::fails;
    std::string reason;
};

/** The complete reports in text, in order. A report still being written at its end is left out;
    consumed, when given, receives the length of text up to the end of the last complete one. */
std::vector<BlockingCall> parseReports (std::string_view text, std::size_t* consumed = nullptr);
Classification classify (const BlockingCall& call);
/** A few lines: the verdict, the call, its phase and reason, then where it came from. */
std::string describe (const BlockingCall& call);

/** Takes the sanitizer's reports into a file of its own for the whole run and reads them back. */
class ReportCollector
{
public:
    ReportCollector();
    ~ReportCollector();

    /** Reads the reports written since the last call; calls not seen before are kept, marked with phase. */
    void collect (const std::string& phase);
    std::vector<BlockingCall> failing() const;

    std::vector<BlockingCall> calls;

private:
    std::FILE* file = nullptr;
    long readUpTo = 0; // bytes of the file already parsed
    std::set<std::string> seen;
};
} // namespace vesk::rtsan
