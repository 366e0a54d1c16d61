/*
 * Converts TemplateKind to and from the text stored in template files, with Instrument as the
 * default in both directions.
 */
#include "library/Template.h"

namespace vesk::library
{
std::string templateKindText (TemplateKind kind)
{
    switch (kind)
    {
        case TemplateKind::Fx:
            return "fx";
        case TemplateKind::FxChain:
            return "fx_chain";
        case TemplateKind::Instrument:
            // Instrument falls through to the shared return, so a value outside the enum also
            // gives "instrument".
            break;
    }
    return "instrument";
}

TemplateKind templateKindFromText (const std::string& text)
{
    if (text == "fx")
        return TemplateKind::Fx;
    if (text == "fx_chain")
        return TemplateKind::FxChain;
    return TemplateKind::Instrument;
}
} // namespace vesk::library
