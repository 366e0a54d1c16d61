/*
 * Tests PhaseProgress, which turns a count of finished items into "@PROGRESS" lines whose percent
 * stays between a phase's first and last percent. Each case builds a fresh CapturedOutput, whose
 * RefreshOutput writes into an unnamed temporary file. The case feeds its counts to advance, with
 * or without a total, and then reads the file back to compare the lines written. A line is
 * expected when a count reaches or passes a new multiple of the step, and when the count reaches
 * the total. Repeated counts, counts between steps and zero totals write nothing.
 */
#include "tools/vesk-refresh/PhaseProgress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using vesk::refresh::PhaseProgress;
using vesk::refresh::RefreshOutput;

namespace
{
/** The lines RefreshOutput writes, read back from a temporary file. */
class CapturedOutput
{
public:
    // file is declared before output, so the temporary file exists before RefreshOutput is built
    // on it.
    CapturedOutput() : file (std::tmpfile()), output (file) {}
    ~CapturedOutput() { std::fclose (file); }

    // Rewinds so the whole file is read from its start. Text after the last newline is not
    // returned, so only finished lines count.
    std::vector<std::string> lines()
    {
        std::rewind (file);
        std::vector<std::string> result;
        std::string line;
        for (int c; (c = std::fgetc (file)) != EOF;)
        {
            if (c == '\n')
                result.push_back (std::exchange (line, {}));
            else
                line += static_cast<char> (c);
        }
        return result;
    }

    std::FILE* file;
    RefreshOutput output;
};

/** One call: a count, with its total when known. */
struct Count
{
    std::size_t done;
    // Empty when the case calls advance with the count alone.
    std::optional<std::size_t> total;
};
} // namespace

TEST (PhaseProgress, LinesComeAtEachStepAndAtTheTotalWithinThePhasesPercents)
{
    struct Case
    {
        const char* name;
        int firstPercent;
        int lastPercent;
        std::size_t step;
        std::vector<Count> counts;
        std::vector<std::string> expected;
    };

    // The expected percents fit first + (last - first) * done / total, rounded down. For example,
    // 25 of 31 between 90 and 92 gives 90 + 2 * 25 / 31 = 91.6, shown as 91. In the fourth case,
    // 40 of 20 is reported as 20 of 20 at the last percent, and 45 adds nothing because the end
    // was already written.
    const std::vector<Case> cases {
        { "counts between the steps and repeats add no line", 90, 92, 10,
          { { 3, 31 }, { 9, 31 }, { 10, 31 }, { 10, 31 }, { 11, 31 }, { 25, 31 }, { 27, 31 }, { 30, 31 }, { 31, 31 }, { 31, 31 } },
          { "@PROGRESS 90 Writing (10 of 31)", "@PROGRESS 91 Writing (25 of 31)", "@PROGRESS 91 Writing (30 of 31)",
            "@PROGRESS 92 Writing (31 of 31)" } },
        { "a jump over several steps gives one line", 75, 84, 10,
          { { 4, 100 }, { 57, 100 }, { 58, 100 }, { 100, 100 } },
          { "@PROGRESS 80 Writing (57 of 100)", "@PROGRESS 84 Writing (100 of 100)" } },
        { "a total smaller than a step still ends with a line", 95, 97, 2500,
          { { 1, 3 }, { 3, 3 } },
          { "@PROGRESS 97 Writing (3 of 3)" } },
        { "counts beyond the total stay at the end, once", 95, 97, 10,
          { { 10, 20 }, { 40, 20 }, { 45, 20 } },
          { "@PROGRESS 96 Writing (10 of 20)", "@PROGRESS 97 Writing (20 of 20)" } },
        { "nothing to count says nothing", 85, 89, 10,
          { { 0, 0 }, { 0, 0 } },
          {} },
        { "an unknown total stays at the first percent", 75, 75, 10,
          { { 5, {} }, { 10, {} }, { 19, {} }, { 20, {} }, { 20, {} }, { 41, {} } },
          { "@PROGRESS 75 Writing (10)", "@PROGRESS 75 Writing (20)", "@PROGRESS 75 Writing (41)" } },
    };

    for (const auto& c : cases)
    {
        // Names the case in any failure, because all cases share one test.
        SCOPED_TRACE (c.name);
        CapturedOutput captured;
        // "Writing" is the label each line carries before its counts.
        PhaseProgress progress (captured.output, c.firstPercent, c.lastPercent, "Writing", c.step);
        for (const auto& count : c.counts)
        {
            if (count.total)
                progress.advance (count.done, *count.total);
            else
                progress.advance (count.done);
        }
        EXPECT_EQ (captured.lines(), c.expected);
    }
}
