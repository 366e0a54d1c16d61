# One static library that holds every JUCE module the program uses, compiled once and
# linked by the application, the host and view libraries, the tests and the tools.

pkg_check_modules(VESK_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg)

add_library(vesk_juce STATIC)
target_link_libraries(vesk_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        # Debian strips the bundled FLAC, Vorbis, PNG and JPEG code, and nothing links the system ones.
        PkgConfig::VESK_CODECS)

target_compile_definitions(vesk_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_ALSA=1
        JUCE_JACK=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1)

# Consumers see the module headers and the same definitions without compiling the modules.
target_include_directories(vesk_juce INTERFACE $<TARGET_PROPERTY:vesk_juce,INCLUDE_DIRECTORIES>)
