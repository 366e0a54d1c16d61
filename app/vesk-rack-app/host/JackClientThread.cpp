#include "app/vesk-rack-app/host/JackClientThread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

namespace vesk::host
{
namespace
{
constexpr int kFinishLimitMs = 5000;
constexpr int kShutdownWorkPollMs = 5;

pid_t currentThreadId()
{
    return (pid_t) ::syscall (SYS_gettid);
}

bool threadIsAlive (pid_t thread)
{
    return ::access (("/proc/self/task/" + std::to_string (thread)).c_str(), F_OK) == 0;
}

std::uint32_t now()
{
    return juce::Time::getMillisecondCounter();
}

bool isDue (std::uint32_t due)
{
    return (std::int32_t) (now() - due) >= 0;
}

juce::String describe (const std::exception_ptr& thrown)
{
    try
    {
        std::rethrow_exception (thrown);
    }
    catch (const std::exception& e)
    {
        return juce::String::fromUTF8 (e.what());
    }
    catch (...)
    {
        return "an unknown exception";
    }
}
} // namespace

//==============================================================================
void JackShutdownNotice::listenTo (const JackLibrary& jack, jack_client_t* client)
{
    jack.on_info_shutdown (client, shutDown, this);
    jack.on_shutdown (client, shutDownWithoutReason, this);
}

juce::String JackShutdownNotice::reason() const
{
    if (! received())
        return {};
    const auto text = juce::String::fromUTF8 (goneReason).trim();
    return text.isNotEmpty() ? text : juce::String ("the JACK server closed the connection");
}

void JackShutdownNotice::record (const char* reason)
{
    // libjack's own thread, which libjack may end while it runs: record and return, nothing more. jackd's
    // libjack may tell from two threads at once; the first is kept.
    if (claimed.exchange (true, std::memory_order_acq_rel))
        return;
    std::strncpy (goneReason, reason != nullptr ? reason : "", sizeof (goneReason) - 1);
    teller = currentThreadId();
    gone.store (true, std::memory_order_release);
}

void JackShutdownNotice::shutDown (jack_status_t, const char* reason, void* notice)
{
    static_cast<JackShutdownNotice*> (notice)->record (reason);
}

void JackShutdownNotice::shutDownWithoutReason (void* notice)
{
    static_cast<JackShutdownNotice*> (notice)->record (nullptr);
}

//==============================================================================
std::shared_ptr<JackClientThread> JackClientThread::of (const JackLibrary& jack)
{
    // The last user's release finishes the thread under the same lock, so no second thread starts
    // while the first still closes clients.
    static std::mutex registryLock;
    static std::map<const JackLibrary*, std::weak_ptr<JackClientThread>> threads;

    const std::lock_guard<std::mutex> lock (registryLock);
    auto& slot = threads[&jack];
    if (auto running = slot.lock())
        return running;

    std::shared_ptr<JackClientThread> made (new JackClientThread (jack), [] (JackClientThread* thread) {
        // A device the thread itself let go of may hold the last reference: the thread then ends itself.
        if (thread->isThisThread())
            return thread->finishAndDelete();
        const std::lock_guard<std::mutex> finishing (registryLock);
        if (thread->finish (kFinishLimitMs))
            delete thread;
        // Else its thread is caught inside libjack and still uses it: both are left to the process's end.
    });
    slot = made;
    return made;
}

JackClientThread::JackClientThread (const JackLibrary& library) : jack (library)
{
    const std::lock_guard<std::mutex> lock (mutex); // the thread starts by taking it, once threadId is set
    std::thread thread ([this] {
        if (run())
            delete this;
    });
    threadId = thread.get_id();
    ::pthread_setname_np (thread.native_handle(), "vesk-jack");
    thread.detach(); // finish() waits for it to end, for a while: it may be caught in libjack for good
}

JackClientThread::~JackClientThread() = default;

void JackClientThread::stopTakingWork (bool deleteItself)
{
    // The work dropped here holds this thread by a plain or a weak pointer only, so it may go under the lock.
    finishing = true;
    deleteWhenFinished = deleteItself;
    attempt = nullptr;
    work.clear();
    wake.notify_all();
}

bool JackClientThread::finish (int timeLimitMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    stopTakingWork (false);
    return ended.wait_for (lock, std::chrono::milliseconds (timeLimitMs), [this] { return finished; });
}

bool JackClientThread::isThisThread() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return std::this_thread::get_id() == threadId;
}

void JackClientThread::finishAndDelete()
{
    const std::lock_guard<std::mutex> lock (mutex);
    stopTakingWork (true);
}

void JackClientThread::post (std::function<void()> newWork)
{
    const std::lock_guard<std::mutex> lock (mutex);
    work.push_back (std::move (newWork));
    wake.notify_all();
}

void JackClientThread::postFirst (std::function<void()> newWork)
{
    const std::lock_guard<std::mutex> lock (mutex);
    work.push_front (std::move (newWork));
    wake.notify_all();
}

void JackClientThread::repeat (std::function<bool()> newAttempt, int intervalMs)
{
    const std::lock_guard<std::mutex> lock (mutex);
    attempt = std::move (newAttempt);
    attemptIntervalMs = intervalMs;
    attemptDue = now();
    ++attemptGeneration;
    wake.notify_all();
}

void JackClientThread::stopRepeating()
{
    const std::lock_guard<std::mutex> lock (mutex);
    attempt = nullptr;
    ++attemptGeneration;
}

void JackClientThread::close (JackClient client)
{
    if (! client)
        return;
    const std::lock_guard<std::mutex> lock (mutex);
    closes.push_back (std::move (client));
    wake.notify_all();
}

bool JackClientThread::hasClientOfGoneServer() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    for (const auto& client : openClients)
        if (client.notice->received())
            return true;
    return false;
}

bool JackClientThread::notAnswering() const
{
    const auto started = callStartedAt.load (std::memory_order_acquire);
    return started != 0 && now() - started >= (std::uint32_t) notAnsweringAfterMs;
}

juce::StringArray JackClientThread::takeReports()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return std::exchange (reports, {});
}

void JackClientThread::report (const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (mutex);
    reports.add (text);
}

JackClient JackClientThread::openAndWait (const juce::String& name, int timeLimitMs)
{
    if (hasClientOfGoneServer() || notAnswering())
        return {};

    struct Pending
    {
        std::mutex lock;
        std::condition_variable done;
        std::optional<JackClient> client;
        bool abandoned = false;
    };
    auto pending = std::make_shared<Pending>();
    // Ahead of the listings asked for: a listing made after it asks through this client instead of opening
    // one, so a choice opens one client and waits once.
    postFirst ([this, pending, name] {
        auto client = open (name);
        {
            const std::lock_guard<std::mutex> lock (pending->lock);
            if (! pending->abandoned)
            {
                pending->client = std::move (client);
                pending->done.notify_all();
                return;
            }
        }
        closeNow (std::move (client));
    });

    std::unique_lock<std::mutex> lock (pending->lock);
    if (pending->done.wait_for (lock, std::chrono::milliseconds (timeLimitMs), [&] { return pending->client.has_value(); }))
        return std::move (*pending->client);
    pending->abandoned = true;
    return {};
}

JackClient JackClientThread::open (const juce::String& name)
{
    if (hasClientOfGoneServer())
        return {};

    JackClient client;
    guarded ("opening a client", [&] {
        jack_status_t status {};
        client.handle = jack.client_open (name.toRawUTF8(), JackNoStartServer, &status);
        if (client.handle == nullptr)
            return;
        client.notice = std::make_shared<JackShutdownNotice>();
        client.notice->listenTo (jack, client.handle);
        client.callbacks = std::make_shared<JackDeviceCallbacks> (jack);
    });
    if (client)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        openClients.push_back (client);
    }
    return client;
}

jack_client_t* JackClientThread::clientToAskWith() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    for (const auto& client : openClients)
        if (client.notice->received())
            return nullptr;
    return openClients.empty() ? nullptr : openClients.front().handle;
}

void JackClientThread::closeNow (JackClient client)
{
    if (! client)
        return;

    // jackd's libjack goes on shutting the client down on the thread that told us, and a close meanwhile
    // can crash or lock up inside libjack.
    if (const auto teller = client.notice->toldOn(); teller != 0 && teller != currentThreadId())
        for (auto waited = 0; waited < shutdownWorkLimitMs && threadIsAlive (teller); waited += kShutdownWorkPollMs)
            std::this_thread::sleep_for (std::chrono::milliseconds (kShutdownWorkPollMs));

    guarded ("closing a client", [&] {
        // A device freed while its server is there leaves its client active: deactivated first, as libjack
        // is used to, so its process callback has ended before the close takes the client apart.
        if (! client.notice->received())
            jack.deactivate (client.handle);
        jack.client_close (client.handle);
    });

    // What the client's callbacks point at goes with the last copy of the client, after the close.
    const std::lock_guard<std::mutex> lock (mutex);
    openClients.erase (std::remove_if (openClients.begin(), openClients.end(),
                                       [&] (const JackClient& open) { return open.handle == client.handle; }),
                       openClients.end());
}

bool JackClientThread::guarded (const juce::String& what, const std::function<void()>& call)
{
    // Work guards the calls it makes itself too: the outermost one times them all.
    if (guardDepth++ == 0)
        callStartedAt.store (std::max (now(), (std::uint32_t) 1), std::memory_order_release);
    std::exception_ptr thrown;
    try
    {
        call();
    }
    catch (...)
    {
        thrown = std::current_exception();
    }
    if (--guardDepth == 0)
        callStartedAt.store (0, std::memory_order_release);

    if (thrown != nullptr)
        report ("Vesk Rack: JACK threw while " + what + ": " + describe (thrown) + "; trying again");
    return thrown == nullptr;
}

std::vector<JackClient> JackClientThread::takeCloses()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return std::exchange (closes, {});
}

bool JackClientThread::run()
{
    for (;;)
    {
        // Closes go first: nothing opens while a gone server's client is still open.
        for (auto& client : takeCloses())
            closeNow (std::move (client));

        std::function<void()> next;
        std::function<bool()> nextAttempt;
        std::uint64_t generation = 0;
        {
            std::unique_lock<std::mutex> lock (mutex);
            if (! closes.empty())
                continue;
            if (finishing)
            {
                finished = true;
                ended.notify_all();
                return deleteWhenFinished;
            }
            if (! work.empty())
            {
                next = std::move (work.front());
                work.pop_front();
            }
            else if (attempt != nullptr && isDue (attemptDue))
            {
                nextAttempt = attempt;
                generation = attemptGeneration;
                attemptDue = now() + (std::uint32_t) attemptIntervalMs;
            }
            else
            {
                const auto waitMs = attempt != nullptr ? (std::int32_t) (attemptDue - now()) : 1000;
                wake.wait_for (lock, std::chrono::milliseconds (std::max (1, waitMs)));
                continue;
            }
        }

        if (next != nullptr)
        {
            guarded ("working", next);
        }
        else
        {
            auto succeeded = false;
            guarded ("trying to reach the server", [&] { succeeded = nextAttempt(); });
            const std::lock_guard<std::mutex> lock (mutex);
            if (succeeded && attemptGeneration == generation)
                attempt = nullptr;
        }
    }
}
} // namespace vesk::host
