/*
 * Sets an environment variable for the life of the object.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

/** Sets an environment variable for a scope and puts the old value back. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, const std::string& value) : name (variableName)
    {
        /* The old value is copied into a std::string before `setenv`, which may change what
           `getenv`'s pointer shows. */
        if (const char* old = std::getenv (name))
            previous = old;
        ::setenv (name, value.c_str(), 1);
    }

    ~ScopedEnvironment()
    {
        /* A variable that was unset before is unset again, not set to empty. */
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    /* Only the pointer is kept, so the name's storage must outlive the object. */
    const char* name;
    std::optional<std::string> previous;
};
