/*
 * Turns counts from a long phase into progress lines within a percent range. Both advance
 * overloads share lastDone and nextLineAt through isNewLineDue, which allows a line only when the
 * count moved forward past the next step multiple, or reached the total.
 */
#include "tools/vesk-refresh/PhaseProgress.h"

#include <algorithm>
#include <utility>

namespace vesk::refresh
{
PhaseProgress::PhaseProgress (RefreshOutput& outputToUse, int first, int last, std::string text, std::size_t linesEvery)
    : output (outputToUse), firstPercent (first), lastPercent (last), message (std::move (text)),
      step (std::max<std::size_t> (linesEvery, 1)), nextLineAt (step)
{
}

void PhaseProgress::advance (std::size_t done, std::size_t total)
{
    // A count beyond the total (a file that holds more cards than were written) stays at the end.
    done = std::min (done, total);
    if (! isNewLineDue (done, done == total))
        return;

    // With last below first the span is 0; for 75 to 84 at 5000 of 10000, 75 + 9 × 5000 / 10000 =
    // 79.
    const auto span = static_cast<std::size_t> (std::max (lastPercent - firstPercent, 0));
    const auto percent = firstPercent + static_cast<int> (span * done / total);
    output.progress (percent, message + " (" + std::to_string (done) + " of " + std::to_string (total) + ")");
}

void PhaseProgress::advance (std::size_t done)
{
    if (isNewLineDue (done, false))
        output.progress (firstPercent, message + " (" + std::to_string (done) + ")");
}

bool PhaseProgress::isNewLineDue (std::size_t done, bool atTheEnd)
{
    if (done <= lastDone || (done < nextLineAt && ! atTheEnd))
        return false;

    lastDone = done;
    // With step 2500 and done 3000 the next line is due at 5000.
    nextLineAt = (done / step + 1) * step;
    return true;
}
} // namespace vesk::refresh
