#pragma once

#include <string>

namespace vesk::library
{
/** The vendor name without trailing legal-form words ("Acme Audio GmbH" -> "Acme Audio"), so that
    a plug-in's own vendor text and a preset's find each other. The first word always stays. */
std::string normalizeVendorName (const std::string& name);
} // namespace vesk::library
