#include "app/vesk-rack-app/host/JuceAudioEngine.h"

#include "app/vesk-rack-app/host/JucePluginHost.h"

#include <algorithm>
#include <optional>

namespace
{
constexpr int kInputDeviceChannels = 32;
constexpr int kOutputDeviceChannels = 2;
constexpr double kFallbackSampleRate = 44100.0;
constexpr int kFallbackBlockSize = 512;
constexpr int kTestNoteOffDelayMs = 2000;
// A callback loads the graph before it counts itself, so once the count has moved on by two from a
// point in time, a whole callback has run that started after it.
constexpr std::uint64_t kCallbacksToMoveOn = 2;
constexpr int kFlushTimeLimitMs = 200;
// Two callbacks of the longest block the master sizes for (4096 samples at 44.1 kHz) take 186 ms.
constexpr int kRetiredGraphTimeLimitMs = 200;
// How soon a device that restarted by itself plays the rack again.
constexpr int kDeviceWatchIntervalMs = 50;
// How long a JACK device that reports playing may go without a callback before its server counts as gone.
constexpr int kSilentServerLimitMs = 3000;
// How often Setup's lists look for a JACK server while none answers and no JACK device is open.
constexpr int kServerLookIntervalMs = 1000;
// A device list names each device after its type: "JACK: system", "ALSA: default".
const juce::String kTypeSeparator (": ");

juce::String labelOf (const juce::String& type, const juce::String& device)
{
    return type + kTypeSeparator + device;
}

void appendInstancesOf (const vesk::host::GraphConfig& graph, std::vector<const juce::AudioPluginInstance*>& instances)
{
    for (const auto& route : graph.routes)
        for (const auto& instance : route.chain)
            instances.push_back (instance.get());
}

bool isVst3 (const juce::AudioPluginInstance& instance)
{
    return instance.getPluginDescription().pluginFormatName == juce::VST3PluginFormat::getFormatName();
}

/** The panic the master gives a voice of that kind: the largest MIDI buffer it ever sends. */
juce::MidiBuffer makePanic (bool vst3)
{
    juce::MidiBuffer midi;
    if (vst3)
        vesk::host::MasterProcessor::addVst3PanicMessages (midi);
    else
        vesk::host::MasterProcessor::addPanicMessages (midi);
    return midi;
}

template <typename Pointer>
bool contains (const std::vector<Pointer>& pointers, const juce::AudioPluginInstance* instance)
{
    return std::find (pointers.begin(), pointers.end(), instance) != pointers.end();
}

/** Processes one block of silence on this thread, as wide as the track buffer the master would give it. */
void processSilence (juce::AudioPluginInstance& instance, int block, juce::MidiBuffer& midi)
{
    const auto channels = std::max ({ 2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels() });
    juce::AudioBuffer<float> buffer (channels, block);
    buffer.clear();
    instance.processBlock (buffer, midi);
}

/** One silent block of the prepared size with the panic's MIDI, so the instance's first block and its
    first panic on the audio thread find the storage they need already there: JUCE's VST3 host sets up
    its buffer mapping on first use and grows its event list on the first large MIDI buffer (it never
    holds more than the 2048 events of a VST3 panic). A panic is only note-offs and controllers that
    end notes, so nothing is left sounding. */
void prewarm (juce::AudioPluginInstance& instance, int block, const juce::MidiBuffer& panic)
{
    auto midi = panic; // the instance may rewrite the buffer it is given
    processSilence (instance, block, midi);
}

/** One silent block of the size the instance was prepared for, without MIDI. A stopped device has
    released the instances it played, and a released VST3 instance ignores process calls, so it is
    prepared again first; at its own figures that costs nothing when it is still prepared (JUCE's VST3
    host skips a prepare that changes nothing). */
void processSilentBlock (juce::AudioPluginInstance& instance, double fallbackRate, int fallbackBlock)
{
    const auto rate = instance.getSampleRate() > 0.0 ? instance.getSampleRate() : fallbackRate;
    const auto block = instance.getBlockSize() > 0 ? instance.getBlockSize() : fallbackBlock;
    instance.prepareToPlay (rate, block);

    juce::MidiBuffer noMidi;
    processSilence (instance, block, noMidi);
}
} // namespace

void JuceAudioEngine::AutoOff::timerCallback()
{
    stopTimer();
    if (action)
        action();
}

void JuceAudioEngine::DevicePlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    running.store (true, std::memory_order_seq_cst);
    juce::AudioProcessorPlayer::audioDeviceAboutToStart (device);
    starts.fetch_add (1, std::memory_order_seq_cst);
}

void JuceAudioEngine::DevicePlayer::audioDeviceStopped()
{
    // The player's callback holds the same lock as this, so a callback under way has ended when it returns.
    juce::AudioProcessorPlayer::audioDeviceStopped();
    running.store (false, std::memory_order_seq_cst);
}

void JuceAudioEngine::DeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    types.add (new vesk::host::JackAudioDeviceType (vesk::host::JackLibrary::get()));
    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        types.add (alsa);
}

JuceAudioEngine::~JuceAudioEngine()
{
    deviceWatch.stopTimer(); // the JACK type stops asking for a server as the device manager goes
    autoOff.stopTimer();
    for (const auto& input : midiInputs)
        deviceManager.removeMidiInputDeviceCallback (input.identifier, &player);
    deviceManager.removeAudioCallback (&player);
    player.setProcessor (nullptr);
}

void JuceAudioEngine::initialise()
{
    master = std::make_unique<vesk::host::MasterProcessor>();

    const auto error = deviceManager.initialiseWithDefaultDevices (0, kOutputDeviceChannels);
    if (error.isNotEmpty())
        juce::Logger::writeToLog ("Vesk Rack: audio device init failed: " + error);
    waitForServerThatWentAwayWhileConnecting (error);

    putPlayerOnDevice();
    player.setProcessor (master.get());
    deviceWatch.startTimer (kDeviceWatchIntervalMs);

    // Devices plugged in later are not opened.
    for (const auto& input : juce::MidiInput::getAvailableDevices())
    {
        deviceManager.setMidiInputDeviceEnabled (input.identifier, true);
        deviceManager.addMidiInputDeviceCallback (input.identifier, &player);
        midiInputs.add (input);
    }
}

void JuceAudioEngine::rebuildGraph (JucePluginHost& host, const vesk::core::Rack& rack)
{
    using vesk::core::SlotKind;
    using vesk::core::SlotRef;
    using vesk::core::TargetType;

    auto graph = std::make_shared<vesk::host::GraphConfig>();

    for (std::int32_t t = 0; t < vesk::core::kTrackCount; ++t)
    {
        const auto& track = rack.track (t);
        vesk::host::TrackRoute route;

        if (! track.voice.has_value())
            continue;

        if (track.voice->target_type == TargetType::AudioInput)
        {
            if (track.voice->input_channel_base < 0)
                continue;
            route.inputChannel = track.voice->input_channel_base;
        }
        else
        {
            auto voice = host.instanceFor (t, SlotRef { SlotKind::Voice, 0 });
            if (voice == nullptr)
                continue; // a voice that did not load silences its effects too
            route.receivesMidi = true;
            route.vst3Voice = isVst3 (*voice);
            route.chain.push_back (std::move (voice));
        }

        for (std::int32_t i = 0; i < (std::int32_t) track.fx.size(); ++i)
        {
            if (track.fx[(size_t) i].bypassed)
                continue;
            if (auto effect = host.instanceFor (t, SlotRef { SlotKind::Fx, i }))
                route.chain.push_back (std::move (effect));
        }

        graph->routes[(size_t) t] = std::move (route);
    }

    prepareNewInstances (*graph);

    juce::Logger::writeToLog ("Vesk Rack: multi-track graph rebuilt");
    publishConfig (std::move (graph));
}

void JuceAudioEngine::prepareNewInstances (const vesk::host::GraphConfig& graph)
{
    const auto rate = preparedSampleRate();
    const auto block = preparedBlockSize();

    // Instances the current graph plays stay as they are. So does one that a retired graph a callback
    // may still be reading plays at these very figures (an effect bypassed and back again within a
    // callback or two): it is still prepared, and preparing it again would stall that callback, since
    // JUCE serialises a VST3 instance's prepare and process. Every other instance is prepared here,
    // before publishing, so the audio thread never meets an unprepared one.
    std::vector<const juce::AudioPluginInstance*> playing;
    if (current != nullptr)
        appendInstancesOf (*current, playing);
    const auto stillRead = retiredGraphsTheAudioThreadMayRead();

    std::vector<juce::AudioPluginInstance*> toPrepare;
    std::uint64_t freeAt = 0; // the count at which every retired graph holding one of them can go
    for (const auto& route : graph.routes)
    {
        for (const auto& instance : route.chain)
        {
            if (contains (playing, instance.get()) || contains (toPrepare, instance.get()))
                continue;
            if (const auto lastRead = lastRetiredGraphHolding (stillRead, *instance))
            {
                if (instance->getSampleRate() == rate && instance->getBlockSize() == block)
                    continue;
                freeAt = std::max (freeAt, *lastRead + kCallbacksToMoveOn);
            }
            toPrepare.push_back (instance.get());
        }
    }

    // Preparing or releasing an instance a callback is processing would make that callback wait.
    if (freeAt > 0)
        waitForCount (freeAt, kRetiredGraphTimeLimitMs);

    std::optional<juce::MidiBuffer> panics[2]; // in-process, VST3: built once, only when needed
    for (auto* instance : toPrepare)
    {
        JucePluginHost::prepareInstance (*instance, rate, block);
        if (master != nullptr)
            instance->setPlayHead (&master->tempoPlayHead);
        const auto vst3 = isVst3 (*instance);
        auto& panic = panics[vst3 ? 1 : 0];
        if (! panic.has_value())
            panic = makePanic (vst3);
        prewarm (*instance, block, *panic);
    }
}

void JuceAudioEngine::publishConfig (std::shared_ptr<vesk::host::GraphConfig> graph)
{
    auto old = std::move (current);
    current = std::move (graph);

    // The store and the read of the count are both seq_cst and must stay in this order: a callback that
    // still loaded the old pointer has then at most incremented the count to stamp + 1.
    std::uint64_t stamp = 0;
    if (master != nullptr)
    {
        master->currentConfig.store (current.get(), std::memory_order_seq_cst);
        stamp = master->callbackCount.load (std::memory_order_seq_cst);
    }

    if (old != nullptr)
        retired.push_back ({ std::move (old), stamp });

    purgeRetiredConfigs();
}

void JuceAudioEngine::purgeRetiredConfigs()
{
    // Nothing calls the master: no callback reads any graph, and the count would never move on.
    if (! deviceIsRunning())
    {
        retired.clear();
        return;
    }

    const auto count = callbacksSoFar();
    retired.erase (std::remove_if (retired.begin(), retired.end(),
                                   [count] (const RetiredConfig& entry) { return entry.retiredAt + kCallbacksToMoveOn <= count; }),
                   retired.end());
}

void JuceAudioEngine::clearGraph()
{
    publishConfig (std::make_shared<vesk::host::GraphConfig>());
}

void JuceAudioEngine::flushParameterChanges (JucePluginHost& host)
{
    // A callback that starts after this point sees every change already set; once the count has moved
    // on by two, one such callback has finished processing the graph. A stalled device gets no more
    // time than the limit: the instances it plays are then left alone, never processed from here.
    const auto running = deviceIsRunning();
    if (running)
        waitForCallbacks (kCallbacksToMoveOn, kFlushTimeLimitMs);

    const auto playing = running ? instancesTheAudioThreadMayPlay() : std::vector<const juce::AudioPluginInstance*> {};
    for (auto& [key, record] : host.plugins)
        if (record.instance != nullptr && std::find (playing.begin(), playing.end(), record.instance.get()) == playing.end())
            processSilentBlock (*record.instance, preparedSampleRate(), preparedBlockSize());
}

bool JuceAudioEngine::deviceIsRunning() const
{
    // Without a master the player has nothing to call. The player hears of every stop, the device's own
    // and its removal from the device, only once its last callback has returned; a device's own view
    // is no proof (JUCE's ALSA device reports not playing after an error while its thread still calls).
    // A closed device has stopped its thread.
    auto* device = deviceManager.getCurrentAudioDevice();
    return master != nullptr && player.running.load (std::memory_order_seq_cst) && device != nullptr && device->isOpen();
}

void JuceAudioEngine::waitForCallbacks (std::uint64_t callbacks, int timeLimitMs) const
{
    waitForCount (callbacksSoFar() + callbacks, timeLimitMs);
}

void JuceAudioEngine::waitForCount (std::uint64_t count, int timeLimitMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeLimitMs;
    while (callbacksSoFar() < count && juce::Time::getMillisecondCounter() < deadline && deviceIsRunning())
        juce::Thread::sleep (1);
}

std::vector<const RetiredConfig*> JuceAudioEngine::retiredGraphsTheAudioThreadMayRead() const
{
    // Without a running device nothing calls the master: no graph is being read, and the count stands still.
    std::vector<const RetiredConfig*> graphs;
    if (! deviceIsRunning())
        return graphs;

    const auto count = callbacksSoFar();
    for (const auto& entry : retired)
        if (entry.retiredAt + kCallbacksToMoveOn > count)
            graphs.push_back (&entry);
    return graphs;
}

std::optional<std::uint64_t> JuceAudioEngine::lastRetiredGraphHolding (const std::vector<const RetiredConfig*>& graphs,
                                                                     const juce::AudioPluginInstance& instance)
{
    std::optional<std::uint64_t> last;
    for (const auto* entry : graphs)
    {
        std::vector<const juce::AudioPluginInstance*> instances;
        appendInstancesOf (*entry->config, instances);
        if (contains (instances, &instance))
            last = std::max (last.value_or (0), entry->retiredAt);
    }
    return last;
}

std::vector<const juce::AudioPluginInstance*> JuceAudioEngine::instancesTheAudioThreadMayPlay() const
{
    std::vector<const juce::AudioPluginInstance*> instances;
    if (current != nullptr)
        appendInstancesOf (*current, instances);
    for (const auto* entry : retiredGraphsTheAudioThreadMayRead())
        appendInstancesOf (*entry->config, instances);
    return instances;
}

std::uint64_t JuceAudioEngine::callbacksSoFar() const
{
    return master != nullptr ? master->callbackCount.load (std::memory_order_seq_cst) : 0;
}

double JuceAudioEngine::preparedSampleRate() const
{
    return master != nullptr ? master->sampleRate.load (std::memory_order_acquire) : kFallbackSampleRate;
}

int JuceAudioEngine::preparedBlockSize() const
{
    return master != nullptr ? master->blockSize.load (std::memory_order_acquire) : kFallbackBlockSize;
}

void JuceAudioEngine::setInputDevice (const juce::String& name, JucePluginHost& host, const vesk::core::Rack& rack)
{
    chooseDevice (name, true, host, rack);
}

void JuceAudioEngine::setOutputDevice (const juce::String& name, JucePluginHost& host, const vesk::core::Rack& rack)
{
    chooseDevice (name, false, host, rack);
}

void JuceAudioEngine::chooseDevice (const juce::String& name, bool input, JucePluginHost& host, const vesk::core::Rack& rack)
{
    // A server that has gone and that the watch has not let go of yet is let go of first, so the choice
    // starts as after a stop. The JACK thread stops reopening meanwhile: a device it opened is closed before
    // the choice opens one, and JACK never renames the choice's client for a second one of ours.
    letGoOfGoneServer();
    if (auto* type = jackType())
        type->stopReopening();

    const auto previousType = deviceManager.getCurrentAudioDeviceType();
    // A name no list holds goes to the current type, which says "No such device".
    const auto choice = findDevice (name, input).value_or (DeviceChoice { previousType, name });
    const auto previous = deviceManager.getAudioDeviceSetup();

    // The player leaves the device while it changes. Removing it waits for a callback under way to end,
    // so from then until it is added again no callback reads any graph: the graphs retired so far go at
    // once, and the rebuild below prepares every instance again without racing a callback.
    const auto playerAttached = master != nullptr;
    if (playerAttached)
        takePlayerOffDevice();
    clearGraph();

    if (choice.type != previousType)
        switchDeviceType (choice.type);
    const auto onJack = choice.type == vesk::host::JackAudioDeviceType::typeName;
    auto setup = onJack && lostServer.has_value() ? lostServer->setup : deviceManager.getAudioDeviceSetup();
    if (input)
    {
        setup.inputDeviceName = choice.device;
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setRange (0, kInputDeviceChannels, true);
    }
    else
    {
        setup.outputDeviceName = choice.device;
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        setup.outputChannels.setRange (0, kOutputDeviceChannels, true);
    }

    if (choice.serverGone)
    {
        waitForServer (setup, "the JACK server went away");
    }
    else if (const auto error = openDevice (setup); error.isNotEmpty())
    {
        juce::Logger::writeToLog ("Vesk Rack: audio device change failed: " + error);
        // A JACK device whose server does not answer is waited for as after a stop: the choice stands.
        if (onJack && vesk::host::JackAudioDeviceType::meansServerAway (error))
            waitForServer (setup, error);
        else
            openPreviousDevice (choice.type, previousType, previous);
    }

    // A device the user got going takes the place of a JACK server the engine was waiting for; the very
    // devices it was waiting for get the connections they had.
    if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr && device->isOpen())
    {
        if (auto* jack = currentJackDevice(); jack != nullptr && isLostSetup (setup) && lostServer->connections.has_value())
            jack->restoreConnections (*lostServer->connections);
        stopWaitingForServer();
    }
    else if (auto* type = jackType(); type != nullptr && lostServer.has_value())
        type->startReopening (lostServer->setup, lostServer->connections);

    // Adding the player back prepares the master at the reopened device's figures; every instance follows.
    if (playerAttached)
        putPlayerOnDevice();
    rebuildGraph (host, rack);
}

void JuceAudioEngine::waitForServer (juce::AudioDeviceManager::AudioDeviceSetup setup, const juce::String& reason)
{
    // A choice of an input alone plays on the output the server was last played on.
    if (setup.outputDeviceName.isEmpty())
        setup.outputDeviceName = jackType()->defaultListedBefore (false);
    if (setup.outputChannels.isZero())
        setup.outputChannels.setRange (0, kOutputDeviceChannels, true);

    // The connections the server had are put back only on the same devices; other devices get those made
    // on open.
    const auto connections = isLostSetup (setup) ? lostServer->connections : std::nullopt;
    const auto why = lostServer.has_value() ? lostServer->reason : reason;
    lostServer = LostServer { setup, connections, why };
    deviceManager.closeAudioDevice();
    juce::Logger::writeToLog ("Vesk Rack: the JACK server does not answer (" + why + "); playing on "
                              + labelOf (vesk::host::JackAudioDeviceType::typeName, setup.outputDeviceName)
                              + " once it answers");
    deviceManager.sendChangeMessage();
}

bool JuceAudioEngine::isLostSetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup) const
{
    return lostServer.has_value() && lostServer->setup.outputDeviceName == setup.outputDeviceName
        && lostServer->setup.inputDeviceName == setup.inputDeviceName;
}

void JuceAudioEngine::switchDeviceType (const juce::String& type)
{
    // With no device open the device manager switches at once, without the pause it makes after
    // closing one; the new type's default devices then stand in the setup. It opens devices of the type
    // on the way, the defaults and some to read their rates: JACK opens no client for those, so a choice
    // opens one client and waits for it once.
    const vesk::host::JackAudioDeviceType::OpensHeld onlyTheChoiceOpens (jackType());
    deviceManager.closeAudioDevice();
    deviceManager.setCurrentAudioDeviceType (type, true);
    deviceManager.closeAudioDevice();
}

std::optional<JuceAudioEngine::DeviceChoice> JuceAudioEngine::findDevice (const juce::String& name, bool input)
{
    // JACK's lists are those the JACK thread listed last: asking for a new listing here would only open a
    // second client beside the one the choice opens.
    auto* jack = jackType();
    const auto rescan = [jack] (juce::AudioIODeviceType* type) {
        if (type != jack)
            type->scanForDevices();
    };
    // A JACK device listed before the server went away is still the user's choice: it is waited for.
    const auto find = [&] (juce::AudioIODeviceType* type, const juce::String& device) -> std::optional<DeviceChoice> {
        if (type->getDeviceNames (input).contains (device))
            return DeviceChoice { type->getTypeName(), device };
        if (type == jack && jack->listedBefore (device, input))
            return DeviceChoice { type->getTypeName(), device, true };
        return std::nullopt;
    };

    const auto& types = deviceManager.getAvailableDeviceTypes();
    const auto currentType = deviceManager.getCurrentAudioDeviceType();
    for (auto* type : types)
    {
        const auto prefix = type->getTypeName() + kTypeSeparator;
        if (! name.startsWith (prefix))
            continue;
        rescan (type);
        if (auto choice = find (type, name.substring (prefix.length())))
            return choice;
    }

    // A bare device name, as sets saved before hold it: the current type's device first.
    std::vector<juce::AudioIODeviceType*> currentFirst (types.begin(), types.end());
    std::stable_partition (currentFirst.begin(), currentFirst.end(),
                           [&] (juce::AudioIODeviceType* type) { return type->getTypeName() == currentType; });
    for (auto* type : currentFirst)
    {
        rescan (type);
        if (auto choice = find (type, name))
            return choice;
    }
    return std::nullopt;
}

bool JuceAudioEngine::hasInputDevice (const juce::String& name)
{
    return findDevice (name, true).has_value();
}

void JuceAudioEngine::setDeviceListsShown (bool shown)
{
    deviceListsShown = shown;
}

void JuceAudioEngine::letGoOfGoneServer()
{
    if (auto* jack = currentJackDevice(); jack != nullptr && jack->serverWentAway())
        letGoOfServer (*jack, jack->serverGoneReason());
}

void JuceAudioEngine::lookForJackServer()
{
    // Only while the last look found none: each look on a server that is there opens a client of ours,
    // which every patchbay would show coming and going.
    auto* type = jackType();
    if (! deviceListsShown || type == nullptr || lostServer.has_value() || currentJackDevice() != nullptr
        || type->foundServer())
        return;
    const auto now = juce::Time::getMillisecondCounter();
    if (lookedForServerAt != 0 && now - lookedForServerAt < (juce::uint32) kServerLookIntervalMs)
        return;
    lookedForServerAt = now;
    type->scanForDevices(); // a server found changes the lists, and the watch then sends a change message
}

void JuceAudioEngine::followDevice()
{
    followJackThread();
    lookForJackServer();
    if (auto* jack = currentJackDevice())
    {
        if (jack->serverWentAway())
            return letGoOfServer (*jack, jack->serverGoneReason());
        if (jackServerStoppedCalling())
            return letGoOfServer (*jack, "the JACK server stopped calling");
        jack->followConnections();
    }
    if (auto* type = jackType(); type != nullptr && lostServer.has_value())
        if (auto reopened = type->takeReopened())
            return connectToServerAgain (std::move (*reopened));

    if (master == nullptr || ! deviceIsRunning())
        return; // a device that starts later counts as a restart then

    // A device that stopped and started again by itself (the device manager reopening the default device
    // after a device list change, an ALSA device recovering) has left every instance
    // released, and JUCE's VST3 host does not process a released instance.
    const auto restarted = player.starts.load (std::memory_order_seq_cst) != startsMade;
    if (restarted || deviceBlockSizeChanged())
        prepareEveryInstanceAgain();
}

void JuceAudioEngine::followJackThread()
{
    auto* type = jackType();
    if (type == nullptr)
        return;
    for (const auto& report : type->takeReports())
        juce::Logger::writeToLog (report);

    const auto answering = ! type->notAnswering();
    const auto answeringChanged = std::exchange (jackAnswering, answering) != answering;
    if (answeringChanged && ! answering)
        juce::Logger::writeToLog ("Vesk Rack: the JACK thread has been inside one call to libjack for "
                                  + juce::String (vesk::host::JackClientThread::notAnsweringAfterMs / 1000)
                                  + " s; JACK is not answering");
    if (type->takeListsChanged() || answeringChanged)
        deviceManager.sendChangeMessage();
}

bool JuceAudioEngine::deviceBlockSizeChanged() const
{
    // A callback that differs alone is no change: a device may run shorter blocks than it reports, and
    // the master cuts a longer one into pieces of the prepared size. Preparing again helps only when
    // the device reports another size, which the player then hands to the master.
    const auto prepared = master->blockSize.load (std::memory_order_acquire);
    const auto latest = master->callbackBlockSize.load (std::memory_order_relaxed);
    if (latest == 0 || latest == prepared)
        return false;
    const auto reported = deviceManager.getCurrentAudioDevice()->getCurrentBufferSizeSamples();
    return reported > 0 && reported != prepared;
}

void JuceAudioEngine::waitForServerThatWentAwayWhileConnecting (const juce::String& error)
{
    // A JACK server that answered the scan but went before its device opened is waited for as one that
    // goes away later.
    auto* type = jackType();
    auto* device = deviceManager.getCurrentAudioDevice();
    if (type == nullptr || deviceManager.getCurrentAudioDeviceType() != vesk::host::JackAudioDeviceType::typeName
        || (device != nullptr && device->isOpen()))
        return;
    auto setup = deviceManager.getAudioDeviceSetup();
    if (setup.outputDeviceName.isEmpty())
        return;
    if (setup.outputChannels.isZero())
        setup.outputChannels.setRange (0, kOutputDeviceChannels, true);

    lostServer = LostServer { setup, {}, error.isNotEmpty() ? error : juce::String ("the JACK server went away") };
    juce::Logger::writeToLog ("Vesk Rack: the JACK server went away while connecting; connecting again once it answers");
    type->startReopening (lostServer->setup, lostServer->connections);
}

bool JuceAudioEngine::jackServerStoppedCalling()
{
    // A server that went away while libjack was caught up may never say so: its device goes on reporting
    // that it plays, and no callback comes.
    const auto now = juce::Time::getMillisecondCounter();
    const auto count = callbacksSoFar();
    if (! deviceIsRunning() || count != callbacksSeen || callbacksSeenAt == 0)
    {
        callbacksSeen = count;
        callbacksSeenAt = now;
        return false;
    }
    return now - callbacksSeenAt >= (juce::uint32) kSilentServerLimitMs;
}

void JuceAudioEngine::letGoOfServer (vesk::host::JackAudioDevice& device, const juce::String& reason)
{
    // The connections are those read last while the server was there: nothing but the client's close
    // reaches a server that has gone, and that on the JACK thread, which then asks for the server until it
    // answers. Closing the device tells the player it stopped.
    lostServer = LostServer { deviceManager.getAudioDeviceSetup(), device.connections(), reason };
    callbacksSeenAt = 0;
    juce::Logger::writeToLog ("Vesk Rack: the JACK server went away (" + lostServer->reason
                              + "); connecting again once it answers");
    auto* type = jackType();
    if (type != nullptr)
        type->letGoOf (device);
    deviceManager.closeAudioDevice();
    if (type != nullptr)
        type->startReopening (lostServer->setup, lostServer->connections);
    deviceManager.sendChangeMessage();
}

void JuceAudioEngine::connectToServerAgain (vesk::host::JackAudioDeviceType::Reopened reopened)
{
    auto* type = jackType();

    // The device manager finds the setup's names in the type's lists and takes the device the JACK thread opened.
    type->adopt (std::move (reopened));
    juce::String error;
    prepareEveryInstanceAgain ([&] {
        if (deviceManager.getCurrentAudioDeviceType() != vesk::host::JackAudioDeviceType::typeName)
            switchDeviceType (vesk::host::JackAudioDeviceType::typeName);
        error = deviceManager.setAudioDeviceSetup (lostServer->setup, true);
    });

    auto* device = currentJackDevice();
    if (error.isNotEmpty() || device == nullptr || ! device->isOpen())
    {
        juce::Logger::writeToLog ("Vesk Rack: the JACK server answers but the device did not open: " + error);
        type->adopt ({}); // its client would make the next one "Vesk Rack-01"
        type->startReopening (lostServer->setup, lostServer->connections);
        return;
    }

    lostServer.reset();
    juce::Logger::writeToLog ("Vesk Rack: the JACK server is back; playing on " + device->getName());
    deviceManager.sendChangeMessage();
}

void JuceAudioEngine::stopWaitingForServer()
{
    if (auto* type = jackType())
        type->stopReopening();
    lostServer.reset();
}

vesk::host::JackAudioDevice* JuceAudioEngine::currentJackDevice()
{
    return dynamic_cast<vesk::host::JackAudioDevice*> (deviceManager.getCurrentAudioDevice());
}

vesk::host::JackAudioDeviceType* JuceAudioEngine::jackType()
{
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (auto* jack = dynamic_cast<vesk::host::JackAudioDeviceType*> (type))
            return jack;
    return nullptr;
}

void JuceAudioEngine::prepareEveryInstanceAgain (const std::function<void()>& whileOff)
{
    // The graph steps aside while the player is off the device, so the callbacks that follow play
    // silence until every instance is prepared at the figures the player gave the master.
    const auto playing = current;
    takePlayerOffDevice();
    clearGraph();
    if (whileOff)
        whileOff();
    putPlayerOnDevice();

    if (playing != nullptr)
    {
        auto graph = std::make_shared<vesk::host::GraphConfig> (*playing);
        prepareNewInstances (*graph);
        publishConfig (std::move (graph));
    }
}

void JuceAudioEngine::takePlayerOffDevice()
{
    deviceManager.removeAudioCallback (&player);
}

void JuceAudioEngine::putPlayerOnDevice()
{
    // Off the device nothing else starts the player, so adding it makes exactly one start when there is
    // a device: any start beyond the count taken here is the device's own.
    const auto startsBefore = player.starts.load (std::memory_order_seq_cst);
    deviceManager.addAudioCallback (&player);
    startsMade = startsBefore + (deviceManager.getCurrentAudioDevice() != nullptr ? 1 : 0);
}

juce::String JuceAudioEngine::openDevice (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    // A device that stopped by itself is still the current one, and the device manager takes a choice of
    // the current setup as done: it is closed first, so choosing it again connects anew. The list is
    // read again for an interface plugged in; JACK's is the last one listed.
    if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr && ! (device->isOpen() && device->isPlaying()))
        deviceManager.closeAudioDevice();
    if (auto* currentType = deviceManager.getCurrentDeviceTypeObject(); currentType != nullptr && currentType != jackType())
        currentType->scanForDevices();
    return deviceManager.setAudioDeviceSetup (setup, true);
}

void JuceAudioEngine::openPreviousDevice (const juce::String& type, const juce::String& previousType,
                                          const juce::AudioDeviceManager::AudioDeviceSetup& previous)
{
    // The device manager closes the open device before it finds out that the new one will not open (a
    // set's input from another computer gives "No such device"): the previous one is opened again.
    if (previous.inputDeviceName.isEmpty() && previous.outputDeviceName.isEmpty())
        return;
    if (type != previousType)
        switchDeviceType (previousType);
    const auto reopenError = deviceManager.setAudioDeviceSetup (previous, true);
    if (reopenError.isNotEmpty())
        juce::Logger::writeToLog ("Vesk Rack: the previous audio device did not reopen: " + reopenError);
}

std::string JuceAudioEngine::outputProblem() const
{
    // A device whose server went away while libjack is caught may never hear of it: on JACK, a JACK
    // thread that does not answer is said whatever the device reports.
    const auto onJack = lostServer.has_value() || deviceManager.getCurrentAudioDeviceType() == vesk::host::JackAudioDeviceType::typeName;
    if (onJack && ! jackAnswering)
        return vesk::host::JackAudioDeviceType::notAnsweringText;

    auto* device = deviceManager.getCurrentAudioDevice();
    const auto playing = device != nullptr && device->isOpen() && device->isPlaying();
    if (lostServer.has_value())
        return ("Audio device stopped: " + lostServer->reason).toStdString();
    if (device == nullptr)
        return "No audio output";
    if (playing)
        return {};

    auto reason = device->getLastError();
    if (auto* jack = dynamic_cast<vesk::host::JackAudioDevice*> (device); jack != nullptr && jack->serverWentAway())
        reason = jack->serverGoneReason(); // until the next watch lets go of the server
    if (reason.isEmpty())
        reason = device->getName() + " closed";
    return ("Audio device stopped: " + reason).toStdString();
}

std::string JuceAudioEngine::currentInputDeviceName() const
{
    return currentDeviceName (true);
}

std::string JuceAudioEngine::currentOutputDeviceName() const
{
    return currentDeviceName (false);
}

std::string JuceAudioEngine::currentDeviceName (bool input) const
{
    const auto setup = deviceManager.getAudioDeviceSetup();
    auto name = input ? setup.inputDeviceName : setup.outputDeviceName;
    if (name.isEmpty())
        if (auto* device = deviceManager.getCurrentAudioDevice())
            name = device->getName();
    return name.isEmpty() ? std::string() : labelOf (deviceManager.getCurrentAudioDeviceType(), name).toStdString();
}

std::vector<std::string> JuceAudioEngine::inputDeviceNames()
{
    return deviceNames (true);
}

std::vector<std::string> JuceAudioEngine::outputDeviceNames()
{
    return deviceNames (false);
}

std::vector<std::string> JuceAudioEngine::deviceNames (bool input)
{
    std::vector<std::string> names;
    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        type->scanForDevices();
        for (const auto& device : type->getDeviceNames (input))
            names.push_back (labelOf (type->getTypeName(), device).toStdString());
    }
    return names;
}

std::vector<InputChannelChoice> JuceAudioEngine::inputChannelChoices()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return {};

    const auto n = device->getInputChannelNames().size();
    std::vector<InputChannelChoice> choices;
    for (int b = 0; b + 1 < n; b += 2)
        choices.push_back ({ ("In " + juce::String (b + 1) + "/" + juce::String (b + 2)).toStdString(), b });
    if (n % 2 == 1)
        choices.push_back ({ ("In " + juce::String (n) + " (mono)").toStdString(), n - 1 });
    return choices;
}

void JuceAudioEngine::setMidiTargetTrack (std::int32_t track)
{
    if (master != nullptr)
        master->midiTargetTrack.store (track, std::memory_order_release);
}

void JuceAudioEngine::updateMuteSolo (const vesk::core::Rack& rack)
{
    if (master == nullptr)
        return;

    std::uint64_t solo = 0, mute = 0;
    for (std::int32_t t = 0; t < vesk::core::kTrackCount; ++t)
    {
        const auto bit = std::uint64_t { 1 } << t;
        if (rack.track (t).soloed)
            solo |= bit;
        if (rack.track (t).muted)
            mute |= bit;
    }
    master->muteSoloMask.store ((mute << 32) | solo, std::memory_order_release);
}

void JuceAudioEngine::allNotesOff()
{
    if (master != nullptr)
        master->panicRequested.store (true, std::memory_order_release);
    autoOff.stopTimer();
}

void JuceAudioEngine::playTestNote()
{
    sendMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    autoOff.action = [this] { sendMidi (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0)); };
    autoOff.startTimer (kTestNoteOffDelayMs);
}

void JuceAudioEngine::sendMidi (const juce::MidiMessage& message)
{
    auto stamped = message;
    stamped.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    player.getMidiMessageCollector().addMessageToQueue (stamped);
}

double JuceAudioEngine::tempo() const
{
    return master != nullptr ? master->tempoPlayHead.bpm.load (std::memory_order_relaxed) : 120.0;
}

void JuceAudioEngine::setTempo (double bpm)
{
    if (master != nullptr)
        master->tempoPlayHead.bpm.store (bpm, std::memory_order_relaxed);
}
