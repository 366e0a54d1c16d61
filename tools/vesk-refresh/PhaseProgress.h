#pragma once

#include "tools/vesk-refresh/RefreshOutput.h"

#include <cstddef>
#include <string>

namespace vesk::refresh
{
/** Progress lines for one long phase of a refresh whose work is counted (preset files, cards), so
    that the line moves while the phase runs: a line each time the count passes another `step`,
    and one when it reaches the total. The percent goes from `firstPercent` to `lastPercent` as
    the count goes from 0 to the total; lines say "message (count of total)". */
class PhaseProgress
{
public:
    PhaseProgress (RefreshOutput& output, int firstPercent, int lastPercent, std::string message, std::size_t step);

    /** `done` of `total`; a count that does not go beyond the last one told adds no line. */
    void advance (std::size_t done, std::size_t total);

    /** `done` of a total not known yet: the percent stays at the first, lines say "message (count)". */
    void advance (std::size_t done);

private:
    bool isNewLineDue (std::size_t done, bool atTheEnd);

    RefreshOutput& output;
    int firstPercent;
    int lastPercent;
    std::string message;
    std::size_t step;
    std::size_t lastDone = 0;
    std::size_t nextLineAt;
};
} // namespace vesk::refresh
