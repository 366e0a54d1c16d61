#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

// Writes a view's picture into the build folder (beside the test binaries' folder), so a screen
// can be looked at without running the application.

namespace viewtest
{
/** Paints the view, over whatever `below` paints first, into `name` and reads it back. */
inline void renderToPng (juce::Component& view, const char* name,
                         const std::function<void (juce::Graphics&)>& below = {})
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    {
        juce::Graphics g (image);
        if (below)
            below (g);
        view.paintEntireComponent (g, false);
    }

    const auto file = juce::File (VESK_BIN_DIR).getParentDirectory().getChildFile (name);
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    const auto reread = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (reread.getWidth(), view.getWidth());
    EXPECT_EQ (reread.getHeight(), view.getHeight());
}
} // namespace viewtest
