#pragma once

#include <juce_graphics/juce_graphics.h>

/** The interface's shared colours (ARGB, alpha first). Views that paint themselves take these so the
    screens and the look and feel stay one palette. */
namespace Palette
{
inline constexpr juce::uint32 background = 0xff17181c;
inline constexpr juce::uint32 surface = 0xff1f2126;
inline constexpr juce::uint32 raised = 0xff23252b;
inline constexpr juce::uint32 accent = 0xfff08a6e;
inline constexpr juce::uint32 accentSelection = 0x33f08a6e; // accent at 20 %
inline constexpr juce::uint32 lightAccent = 0xfff4a48e;
inline constexpr juce::uint32 text = 0xffeef0f4;
inline constexpr juce::uint32 secondaryText = 0xff9298a2;
inline constexpr juce::uint32 dimText = 0xff6b7280;
inline constexpr juce::uint32 red = 0xffd06a5a;
inline constexpr juce::uint32 hairline = 0x14ffffff;
inline constexpr juce::uint32 hoverLine = 0x22ffffff;
} // namespace Palette
