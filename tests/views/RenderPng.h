#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

/** Paints a component into "<build folder>/<name>" as a PNG, for looking at a screen without
    running the application, and checks that the file reads back at the component's size. An
    overlay is painted over what `below` paints first (the screen it covers). */
inline void saveRenderPng (juce::Component& view, const char* name,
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
