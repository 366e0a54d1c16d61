# One static library that holds every JUCE module the program uses, compiled once and
# linked by the application, the host and view libraries, the tests and the tools.

pkg_check_modules(VESK_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg)

# The sources of every JUCE module: each module compiles from the files at its top, named after it.
file(GLOB VESK_JUCE_MODULE_SOURCES
    ${JUCE_MODULES_DIR}/juce_*/juce_*.c
    ${JUCE_MODULES_DIR}/juce_*/juce_*.cpp)

# vesk_quiet_juce_sources([SOURCES ...]): JUCE's module sources, and any further files of JUCE's that
# the calling folder compiles, build without warnings in that folder's targets. JUCE's warnings are
# not ours to mend, and a build that prints them hides the ones that are.
function(vesk_quiet_juce_sources)
    cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
    set_property(SOURCE ${VESK_JUCE_MODULE_SOURCES} ${ARG_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -w)
endfunction()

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

# Consumers see the module headers and the same definitions without compiling the modules. The headers
# are someone else's code: as system headers they keep our warning flags on our own files.
target_include_directories(vesk_juce SYSTEM INTERFACE $<TARGET_PROPERTY:vesk_juce,INCLUDE_DIRECTORIES>)
vesk_quiet_juce_sources()
