#pragma once

#include "app/vesk-rack-app/host/JackDeviceCallbacks.h"
#include "app/vesk-rack-app/host/JackLibrary.h"

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesk::host
{
/** What libjack tells of one client's server going away. libjack's own thread writes it, from the client's
    shutdown callbacks; any thread reads it. It lives as long as the client: libjack may call it until then. */
class JackShutdownNotice
{
public:
    /** Sets the notice as the client's two shutdown callbacks: jackd calls the first alone when both are
        set, PipeWire's libjack only the second. */
    void listenTo (const JackLibrary& jack, jack_client_t* client);

    bool received() const { return gone.load (std::memory_order_acquire); }
    /** The reason libjack gave, "the JACK server closed the connection" without one; empty until received. */
    juce::String reason() const;
    /** The libjack thread that told of it; 0 until received. That thread goes on with libjack's own shutdown
        work after telling. */
    pid_t toldOn() const { return received() ? teller : 0; }

    /** What libjack's thread does on a shutdown: the first one to tell is kept. */
    void record (const char* reason);

private:
    static void shutDown (jack_status_t, const char* reason, void* notice);
    static void shutDownWithoutReason (void* notice);

    std::atomic<bool> claimed { false };
    char goneReason[256] {};
    pid_t teller = 0;
    std::atomic<bool> gone { false }; // release after goneReason and teller are written
};

/** A client of ours, and everything libjack's callbacks for it reach: what it hears of its server going
    away, and what a device's process, buffer-size and connection callbacks reach. */
struct JackClient
{
    jack_client_t* handle = nullptr;
    std::shared_ptr<JackShutdownNotice> notice;
    std::shared_ptr<JackDeviceCallbacks> callbacks;

    explicit operator bool() const { return handle != nullptr; }
};

/** The one thread that opens and closes the program's JACK clients, one call at a time: every device, every
    listing of the server's clients and every try to reach a server that went away. jackd's libjack breaks
    when two threads open or close clients around a server that went away, when a client is opened while
    one of a gone server is still open (the new one would use the old server's shared memory), and when a
    gone server's client is closed while libjack's own thread is still shutting it down. Here none of that
    happens: nothing opens while a client of a gone server is open, and such a client is closed only once
    the libjack thread that told of the shutdown has ended (or a second has passed: PipeWire's libjack keeps
    that thread until the close).

    Nothing that libjack can call outlives what it points at: every argument a client's callbacks are given
    (its shutdown notice, a device's callbacks) is held with the client (JackClient) and lives until that
    client's jack_client_close has returned on this thread. jackd's libjack goes on calling, on threads of
    its own, while its server shuts down, and a device may be freed at any time before its client is closed.

    Every piece of work runs guarded: what libjack throws is caught and reported, and the thread goes on.
    A call that never returns holds this thread alone: the message thread never waits for work while one
    is under way for long, and notAnswering says so.

    One thread serves the whole process for a library: of() gives every device type and device the same. */
class JackClientThread
{
public:
    /** How long one piece of work may take before notAnswering says so. */
    static constexpr int notAnsweringAfterMs = 4000;
    /** How long a gone server's client waits for the libjack thread that told of the shutdown to end. */
    static constexpr int shutdownWorkLimitMs = 1000;

    /** The thread of this library, started when none runs. When the last user lets go, the closes handed
        over are done first (5 s at most: a thread caught in libjack is left to the process's end). */
    static std::shared_ptr<JackClientThread> of (const JackLibrary& jack);

    const JackLibrary& library() const { return jack; }

    // Any thread.
    /** Runs the work on this thread, after what was posted before. */
    void post (std::function<void()> work);
    /** Runs the work on this thread before any work posted but not begun. */
    void postFirst (std::function<void()> work);
    /** Runs the attempt now and then about every intervalMs until it returns true (an exception counts as
        false) or stopRepeating is called; replaces the attempt that was repeating. */
    void repeat (std::function<bool()> attempt, int intervalMs);
    void stopRepeating();
    /** Closes the client on this thread, before any other work; returns at once. */
    void close (JackClient client);
    /** True while a client whose server went away is still open, handed over or not. */
    bool hasClientOfGoneServer() const;
    /** True once one piece of work has been under way for notAnsweringAfterMs. */
    bool notAnswering() const;
    /** What went wrong on this thread since the last call, for the message thread's log. */
    juce::StringArray takeReports();

    /** Opens a client on this thread and waits for it for timeLimitMs at most. Empty at once while a client of
        a gone server is open or the thread is not answering, or when the limit passes; a client opened
        after the wait gave up is closed. */
    JackClient openAndWait (const juce::String& name, int timeLimitMs);

    // This thread only.
    /** A client that never starts a server and listens for its server going away; empty when no server
        answers, or while a client of a gone server is still open. */
    JackClient open (const juce::String& name);
    void closeNow (JackClient client);
    /** A client that is open on a server that is there, to ask the server about without opening one: only
        this thread closes clients, so it stays open while this thread uses it. Null when there is none. */
    jack_client_t* clientToAskWith() const;
    /** Runs one libjack call (or a few) guarded and timed; false when it threw. */
    bool guarded (const juce::String& what, const std::function<void()>& call);

    ~JackClientThread();

private:
    explicit JackClientThread (const JackLibrary& jack);
    /** The thread's loop; true when it is to delete this object as it ends. */
    bool run();
    bool isThisThread() const;
    void finishAndDelete();
    /** Ends the thread once the closes handed over are done; false when it did not end within the limit. */
    bool finish (int timeLimitMs);
    /** With the lock held: drops the work not begun, and has the thread end once the closes are done. */
    void stopTakingWork (bool deleteItself);
    std::vector<JackClient> takeCloses();
    void report (const juce::String& text);

    const JackLibrary& jack;

    mutable std::mutex mutex; // held only to hand work over, never around a libjack call
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    std::vector<JackClient> closes;
    std::function<bool()> attempt;
    int attemptIntervalMs = 0;
    std::uint32_t attemptDue = 0;
    std::uint64_t attemptGeneration = 0;
    std::vector<JackClient> openClients; // every client open, with its notice
    juce::StringArray reports;
    bool finishing = false, finished = false, deleteWhenFinished = false;
    std::thread::id threadId;
    std::condition_variable ended;

    int guardDepth = 0;                               // this thread only
    std::atomic<std::uint32_t> callStartedAt { 0 }; // the millisecond counter, 0 while no call is under way
};
} // namespace vesk::host
