#pragma once

#include "app/vesk-rack-app/controller/MainComponent.h"
#include "tests/library/ScopedEnvironment.h"
#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The controller under test over a real model, in a home folder of its own: the library, the sets
// folder and "plugin-paths.json" all live under a scratch folder, and every log line is kept.

namespace controllertest
{
/** Keeps every log line; installed as JUCE's logger for its lifetime. */
class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        const std::scoped_lock lock (mutex);
        lines.add (message);
    }

    juce::StringArray taken()
    {
        const std::scoped_lock lock (mutex);
        return std::exchange (lines, {});
    }

    bool contains (const juce::String& text)
    {
        const std::scoped_lock lock (mutex);
        return lines.contains (text);
    }

private:
    std::mutex mutex; // the audio device and refresher threads log too
    juce::StringArray lines;
};

inline juce::File fileOf (const std::filesystem::path& path)
{
    return juce::File (juce::String::fromUTF8 (path.c_str()));
}

/** A home folder, config folder and runtime folder under the scratch folder. */
struct ScratchHome
{
    ScratchFolder scratch;
    std::filesystem::path home = scratch / "home";
    std::filesystem::path library = home / "VeskLibrary";
    ScopedEnvironment homeVariable { "HOME", (scratch / "home").string() };
    ScopedEnvironment configVariable { "XDG_CONFIG_HOME", (scratch / "config").string() };
    ScopedEnvironment runtimeVariable { "XDG_RUNTIME_DIR", (scratch / "run").string() };

    ScratchHome()
    {
        std::filesystem::create_directories (home);
        std::filesystem::create_directories (scratch / "run");
    }

    /** An index file as the refresh tool would leave it, with one card of each kind. */
    void buildLibrary (const std::string& presetTitle = "Warm Pad", const std::string& product = "Test Synth") const
    {
        putFile (library / "index" / "browser-index.json",
                 R"({"cards":[{"title":")" + presetTitle + R"(","kind":"instrument"}],"schema_version":5})" "\n");
        putFile (library / "index" / "plugin-index.json",
                 R"({"plugins":[{"pluginId":"vesk_test__x","vendor":"Vesk Test","product":")" + product
                     + R"(","type":"instrument"}],"schema_version":1})" "\n");
    }
};

/** A main component over a fresh model in a scratch home, with the log captured. */
class ControllerTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    ScratchHome home;
    CapturingLogger log;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainComponent> main;

    /** Builds the model and the component; tests that shape the home folder first call it later. */
    void start()
    {
        if (model == nullptr)
            model = std::make_unique<AppModel>();
        main = std::make_unique<MainComponent> (*model);
        log.taken();
    }

    void TearDown() override
    {
        main = nullptr;
        model = nullptr;
    }

    vesk::core::Rack& rack() { return model->project.rack; }
};
} // namespace controllertest
