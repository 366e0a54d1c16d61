/*
 * Locates the library folder: a fixed folder under the user's home by default, conversion of a
 * root into the library layout type, and an asynchronous folder chooser whose callback fires only
 * with a directory.
 */
#include "app/vesk-rack-app/views/LibraryFolder.h"

juce::File defaultLibraryRoot()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("VeskLibrary");
}

vesk::library::LibraryLayout layoutOf (const juce::File& root)
{
    return vesk::library::LibraryLayout (std::filesystem::path (root.getFullPathName().toStdString()));
}

void chooseLibraryFolder (std::unique_ptr<juce::FileChooser>& chooser, const juce::File& currentRoot,
                          std::function<void (const juce::File&)> onChosen)
{
    const auto start = currentRoot.isDirectory()
                           ? currentRoot
                           : juce::File::getSpecialLocation (juce::File::userHomeDirectory);

   #if JUCE_LINUX
    // A plain Linux machine has no desktop dialog helper (zenity, kdialog): JUCE's own dialog works
    // everywhere.
    constexpr bool useNativeDialog = false;
   #else
    constexpr bool useNativeDialog = true;
   #endif

    // Replacing the pointer destroys any earlier chooser. Holding the new one in the caller's
    // unique_ptr keeps the dialog alive after this function returns, as launchAsync needs.
    chooser = std::make_unique<juce::FileChooser> ("Select a Vesk Library folder", start, juce::String(),
                                                   useNativeDialog, false, nullptr);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [onChosen = std::move (onChosen)] (const juce::FileChooser& finished)
                          {
                              const auto folder = finished.getResult();
                              // A cancelled dialog yields an empty File, which is not a directory,
                              // so onChosen is not called.
                              if (folder.isDirectory())
                                  onChosen (folder);
                          });
}
