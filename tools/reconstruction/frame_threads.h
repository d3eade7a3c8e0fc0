// SPDX-License-Identifier: BSD-2-Clause
// Frame threads: the VOPs of an MPEG-4 Visual stream parsed and
// reconstructed on other threads while the stream's thread reads the next
// VOP's header, everything the stream's parse and decoders hand on kept in
// decoding order: the observer's records and errors, the pictures, the
// coefficient log and the concealed macroblocks come out as a single thread
// gives them. A VOP that predicts from a reference still under way waits
// for the reference's rows that it reads (row_progress.h), a B-VOP for both
// its references whole; a VOP that the stream's thread reads itself waits
// for the references under way. A reference handed off is never dropped:
// the parse resynchronises, so every VOP whose header it took ends (what
// it cannot read is lost and concealed), and the reference's frame is
// referenced from its header on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "reconstruction/decoded.h"
#include "reconstruction/mpeg4/mpeg4_decoder.h"
#include "syntax/mpeg4_detached.h"
#include "syntax/stream_records.h"
#include "syntax/syntax_sink.h"

namespace decode {

// Events handed on in order though some are made on other threads: a job
// takes its place when it is made, and what comes after it waits until it
// is done. Used by one thread; a job's events are written by the thread
// that does it, before it sets done.
class Sequence {
public:
    using Event = std::function<void()>;
    struct Job {
        virtual ~Job() = default;
        std::vector<Event> events;
        std::atomic<bool> done{false};
    };

    // Nothing waits: an event may be handed on as it comes.
    bool idle() const { return segments_.empty(); }
    // e handed on now when nothing waits, else after what waits.
    void add(Event e);
    // job's events take their place here.
    void add(std::shared_ptr<Job> job);
    // Hands on every event that waits for no job not done.
    void release();
    // The jobs made and not handed on.
    std::size_t jobs() const { return jobs_; }
    // Events and jobs added so far (a caller's test that nothing came after
    // its last).
    uint64_t added() const { return added_; }
    // The first of them (null: none).
    const Job *front() const;
    // Nothing more is handed on: what waits is dropped, and what comes.
    void stop();
    bool stopped() const { return stopped_; }

private:
    struct Segment {
        std::shared_ptr<Job> job;  // else events of the calling thread
        std::vector<Event> events;
    };
    std::deque<Segment> segments_;
    std::size_t jobs_ = 0;
    uint64_t added_ = 0;
    bool stopped_ = false;
    bool releasing_ = false;
};

// The decoding threads in all (the caller's included) that `threads` asks
// for: 0 as many as the CPUs this process may use, at most 16.
int decodingThreads(int threads);

// The frame threads of one MPEG-4 Visual stream: the offer of the stream's
// parser (its coded VOPs), and the observer and context that its parser
// and decoders report to in place of observer and downstream.
class FrameThreads : public inspect::mpeg4::VopHandoff {
public:
    // threads: 2 or more, the caller's included; at most kAhead more VOPs
    // than that are under way at a time. ringBytes, strict: the stream's
    // parse's.
    static constexpr int kAhead = 4;
    FrameThreads(int threads, const DecodeContext &downstream, inspect::StreamObserver &observer,
                 std::size_t ringBytes, bool strict);
    ~FrameThreads() override;
    FrameThreads(const FrameThreads &) = delete;
    FrameThreads &operator=(const FrameThreads &) = delete;

    DecodeContext &context() { return ctx_; }
    inspect::StreamObserver &observer();
    // VOPs are taken from decoder (that decodes the stream) from now on.
    void open(Mpeg4Decoder &decoder);

    bool take(inspect::mpeg4::DetachedVop &vop) override;
    void readHere() override;
    // A parse call's errors, in their order with those of the VOPs the call
    // handed off.
    void errors(const inspect::ParseResult &result);
    // After a piece: more says whether to go on once what came before is
    // handed on; when it says no, nothing after it is.
    void pieceEnd(const std::function<bool()> &more);
    // Hands on what is done; all: waits for every VOP under way.
    void release(bool all);
    bool stopped() const { return sequence_.stopped(); }

private:
    struct Job;
    struct Worker;
    class EventLog;
    class LogPool;
    class Relay;

    void room(std::size_t most);
    Job *next();
    // Does the first job not started on this thread, or, when none is
    // waiting, waits until wanted is done.
    void runOrWait(const Sequence::Job &wanted);
    void run(Worker &w, Job &job);
    void work(Worker &w);

    const DecodeContext down_;
    inspect::StreamObserver &to_;
    const std::size_t ringBytes_;
    const bool strict_;
    const std::size_t limit_;
    std::shared_ptr<LogPool> logs_;
    Sequence sequence_;
    std::unique_ptr<Relay> relay_;  // the stream's thread's
    DecodeContext ctx_;
    Mpeg4Decoder *decoder_ = nullptr;
    bool bVops_ = false;                            // a B-VOP was offered: references are read here
    std::vector<std::shared_ptr<Job>> handedOff_;   // by the parse call under way
    std::deque<std::shared_ptr<Job>> made_;         // not yet done or not yet seen done
    std::vector<std::unique_ptr<Worker>> workers_;  // [0]: the stream's thread's, when it helps

    std::mutex mutex_;
    std::condition_variable work_, done_;
    std::deque<Job *> queue_;  // not started
    bool quit_ = false;
};

}  // namespace decode
