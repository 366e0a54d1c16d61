#pragma once

#include <string>

namespace vesk::library
{
/** A fresh version-4 UUID in lower-case text form (36 characters), for preset and template ids. */
std::string makeRandomId();
} // namespace vesk::library
