/*
 * Writes refresh protocol lines to one stream: percent lines tagged "@PROGRESS" and plain log
 * lines, both made single-line and each flushed by writeLine.
 */
#include "tools/vesk-refresh/RefreshOutput.h"

#include <algorithm>

namespace vesk::refresh
{
namespace
{
std::string oneLine (std::string text)
{
    std::replace_if (text.begin(), text.end(), [] (char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}
} // namespace

RefreshOutput::RefreshOutput (std::FILE* outputStream) : stream (outputStream) {}

void RefreshOutput::progress (int percent, const std::string& message)
{
    // The highest percent so far wins: after 40, a call with 30 still reports 40, and 150 becomes
    // 100.
    lastPercent = std::clamp (std::max (percent, lastPercent), 0, 100);
    writeLine ("@PROGRESS " + std::to_string (lastPercent) + " " + oneLine (message));
}

void RefreshOutput::log (const std::string& text)
{
    writeLine (oneLine (text));
}

void RefreshOutput::writeLine (const std::string& line)
{
    std::fputs (line.c_str(), stream);
    std::fputc ('\n', stream);
    std::fflush (stream);
}
} // namespace vesk::refresh
