#pragma once

#include <string>

namespace vesk::core
{
/** One parameter of a plug-in or a template, shared by the host, the templates and the parameter pages. */
struct ParameterDescriptor
{
    std::string param_id; // the host uses "p" followed by the parameter's index
    std::string display_name;
    std::string short_name;
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
    std::string unit;
    std::string curve = "linear";
    bool automatable = true;
    bool lockable = true;
};
} // namespace vesk::core
