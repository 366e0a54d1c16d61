#include "library/RandomId.h"

#include <random>

namespace vesk::library
{
std::string makeRandomId()
{
    static constexpr char pattern[] = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    static constexpr char digits[] = "0123456789abcdef";

    std::random_device device;
    // The top four bits of each fresh 32-bit draw give one hex digit.
    const auto nextNibble = [&device] { return static_cast<unsigned> (device() >> 28) & 0xfu; };

    std::string id;
    id.reserve (sizeof pattern - 1);
    for (const char* c = pattern; *c != '\0'; ++c)
    {
        if (*c == 'x')
            id += digits[nextNibble()];
        else if (*c == 'y')
            id += digits[8 + (nextNibble() & 3u)]; // the variant digit: 8, 9, a or b
        else
            id += *c;
    }
    return id;
}
} // namespace vesk::library
