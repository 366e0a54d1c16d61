// The program's entry point: the same as JUCE's own, with the application factory named.
#include "app/vesk-rack-app/controller/VeskRackApplication.h"

juce::JUCEApplicationBase* createApplication()
{
    return new VeskRackApplication();
}

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
