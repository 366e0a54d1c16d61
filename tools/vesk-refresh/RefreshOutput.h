#pragma once

#include <cstdio>
#include <string>

namespace vesk::refresh
{
/** The tool's side of the refresh protocol: "@PROGRESS N message" lines and plain log lines.
    Every line is flushed at once, because the application reads it through a pipe. */
class RefreshOutput
{
public:
    explicit RefreshOutput (std::FILE* stream);

    /** Reports a whole percent; it is kept within 0..100 and never falls below an earlier one. */
    void progress (int percent, const std::string& message);

    /** One log line; line breaks inside `text` become spaces so it stays one line. */
    void log (const std::string& text);

private:
    void writeLine (const std::string& line);

    std::FILE* stream;
    int lastPercent = 0;
};
} // namespace vesk::refresh
