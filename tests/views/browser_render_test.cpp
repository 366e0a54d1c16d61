/*
 * Paints the plugin browser and the preset browser, at the size the window leaves after the mode
 * rail, into PNG files to be looked at by eye. A fixture first writes a sample library and two
 * artwork files into a scoped home folder. Each test puts its browser into a filled state and
 * saves it, then pushes it into an empty state and saves again. The fixture makes the app's look
 * and feel the default before any view is built and clears it in its destructor, so every browser
 * paints with the app's fonts and colours.
 */
#include "app/vesk-rack-app/views/AppLookAndFeel.h"
#include "app/vesk-rack-app/views/PluginBrowser.h"
#include "app/vesk-rack-app/views/PresetBrowserView.h"
#include "tests/views/BrowserFixture.h"
#include "tests/views/RenderPng.h"

#include <gtest/gtest.h>

// Paints both browsers over a small sample library, at the window's size less the mode rail, into
// PNGs beside the build's perform-view.png: plugin-browser.png, preset-browser.png and one of each
// empty state (the preset one over an index that cannot be read).

namespace
{
using namespace browsertest;

// Both browsers are laid out at this 1022 x 680 area.
constexpr int screenWidth = 1100 - 78; // the mode rail takes 78 of the window's width
constexpr int screenHeight = 680;

// Stand-in artwork: a diagonal two-colour gradient, wider than high as product art often is.
void writeArtwork (const fs::path& file, juce::Colour from, juce::Colour to)
{
    // RGB with no alpha channel. The gradient runs corner to corner, from (0, 0) to (320, 200), so
    // both colours show whichever part of the image a card keeps.
    juce::Image art (juce::Image::RGB, 320, 200, true);
    {
        juce::Graphics g (art);
        g.setGradientFill (juce::ColourGradient (from, 0.0f, 0.0f, to, 320.0f, 200.0f, false));
        g.fillAll();
    }
    writePng (file, art);
}

// Ten plugin cards: vendors that repeat, one name far too long for a card, effects marked "fx" and
// non-ASCII names. Two cards get artwork paths and two get explicit preset counts of one and zero.
std::vector<vesk::library::PluginCard> samplePlugins()
{
    std::vector<vesk::library::PluginCard> cards = {
        pluginCard ("Arturia", "Analog Lab V"),
        pluginCard ("Arturia", "Pigments"),
        pluginCard ("Native Instruments", "Komplete Kontrol"),
        pluginCard ("Native Instruments", "Massive X"),
        pluginCard ("u-he", "Diva"),
        pluginCard ("u-he", "Zebra Legacy with a product name far too long for any card"),
        pluginCard ("Valhalla DSP", "ValhallaRoom", "fx"),
        pluginCard ("Valhalla DSP", "ValhallaDelay", "fx"),
        pluginCard ("Xfer Records", "Serum"),
        pluginCard (u8"Caf\u00e9 Audio", u8"Cr\u00e8me Br\u00fbl\u00e9e", "fx"),
    };
    // These paths are relative to the library root and match the files the fixture writes with
    // writeArtwork. The other cards carry no imageRef.
    cards[1].imageRef = "assets/plugins/arturia__pigments.png";
    cards[4].imageRef = "assets/plugins/u-he__diva.png";
    cards[6].presetCount = 1;
    cards[9].presetCount = 0;
    return cards;
}

std::vector<vesk::library::BrowserCard> samplePresets()
{
    // The separator used inside tag strings; splitDotList cuts only at this exact three-part
    // sequence.
    const std::string dot = " \xc2\xb7 ";
    std::vector<vesk::library::BrowserCard> cards = {
        presetCard ("Glass Pad", "Pad", "Warm" + dot + "Bright" + dot + "Wide", "Arturia", "Pigments"),
        presetCard ("Sub Growl", "Bass", "Dark" + dot + "Aggressive", "u-he", "Diva"),
        presetCard ("Cathedral", "Reverb", "Bright" + dot + "Wide", "Valhalla DSP", "ValhallaRoom", "fx"),
        presetCard ("A preset title so long that it has to be cut before the star and the pill, and then some more words",
                    "Lead", "Bright" + dot + "Cutting" + dot + "Huge" + dot + "Modern" + dot + "Synthetic" + dot + "Wide",
                    "Xfer Records", "Serum"),
        presetCard ("Tape Echo", "Delay", "", "Valhalla DSP", "ValhallaDelay", "fx"),
        presetCard (u8"Cr\u00e8me Keys", "", "Soft", u8"Caf\u00e9 Audio", u8"Cr\u00e8me Br\u00fbl\u00e9e"),
        presetCard ("Strings Ensemble", "Strings", "Warm", "Native Instruments", "Massive X"),
    };
    // Card 0 fills the optional fields (favourite, bank, author), and card 3 adds a pack on top of
    // a long title and a long tag list, so the picture shows rows with and without every field.
    cards[0].imageRef = "assets/plugins/arturia__pigments.png";
    cards[0].favorite = true;
    cards[0].bank = "Factory";
    cards[0].author = "Jane Doe";
    cards[1].imageRef = "assets/plugins/u-he__diva.png";
    cards[3].favorite = true;
    cards[3].pack = "Essentials Vol. 2";
    cards[3].bank = "Leads";
    cards[3].author = "Someone With A Long Name";
    return cards;
}

// Members are built in declaration order: gui initialises JUCE before lnf exists, and home is
// destroyed before lnf and gui. The constructor puts the library and its artwork on disk before
// any browser is built in a test body.
class BrowserRender : public ::testing::Test
{
protected:
    BrowserRender()
    {
        // This is set before any view is built so the views take this look and feel. The
        // destructor resets it to null, so no default is left pointing at lnf once it is
        // destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
        writeLibrary (home.defaultLibrary(), samplePresets(), samplePlugins());
        const auto plugins = home.defaultLibrary() / "assets" / "plugins";
        writeArtwork (plugins / "arturia__pigments.png", juce::Colour (0xff2b5876), juce::Colour (0xff4e4376));
        writeArtwork (plugins / "u-he__diva.png", juce::Colour (0xff8e2de2), juce::Colour (0xff4a00e0));
    }

    ~BrowserRender() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // setVisible matters: getComponentAt returns null for a hidden root, so clicks driven through
    // viewtest would miss the browser.
    template <typename Browser>
    void show (Browser& browser)
    {
        browser.setBounds (0, 0, screenWidth, screenHeight);
        browser.setVisible (true);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel lnf;
    ScopedHome home;
};
} // namespace

TEST_F (BrowserRender, PaintsThePluginBrowserIntoPngs)
{
    // The wrappers toggle is clicked by its position, as a user would click it. For the second
    // picture, an effects-only kind filter is combined with a vendor whose two sample cards are
    // not marked "fx", which leaves no card to show.
    PluginBrowser browser;
    show (browser);
    viewtest::clickCentreOf (browser, browser.showWrappersButton);
    // The status is built from UTF-8 so that its trailing multi-byte character is kept.
    browser.setStatus (juce::String::fromUTF8 ("Loading Pigments\xe2\x80\xa6"));
    saveRenderPng (browser, "plugin-browser.png");

    browser.setKindFilter ("fx");
    choose (browser.vendorBox, "Arturia");
    saveRenderPng (browser, "plugin-browser-empty.png");
}

TEST_F (BrowserRender, PaintsThePresetBrowserIntoPngs)
{
    PresetBrowserView browser;
    show (browser);
    // The image is thrown away; only the side effect of this first paint is needed before the row
    // can be tapped.
    viewtest::paintToImage (browser); // a first paint places the LOAD zone
    ASSERT_TRUE (tapRow (browser.list, 3, 200));
    saveRenderPng (browser, "preset-browser.png");

    // An index that cannot be read: no sounds, and the status line says why.
    writeIndexText (home / "Broken", "browser-index.json", "{ \"cards\": [ { \"title\": 5 } ] }");
    // A number stands where the title belongs, so the index cannot be read. The broken folder
    // lives under home, so it is removed together with the scoped home.
    browser.loadLibrary (fileOf (home / "Broken"));
    saveRenderPng (browser, "preset-browser-empty.png");
}
