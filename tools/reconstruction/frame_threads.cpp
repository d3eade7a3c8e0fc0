// SPDX-License-Identifier: BSD-2-Clause
// Frame threads: the jobs, the threads that do them and the order their
// results are handed on in.
#include "reconstruction/frame_threads.h"

#include <sched.h>

#include <algorithm>
#include <utility>

#include "reconstruction/mpeg4/mpeg4_display_order.h"
#include "syntax/ring_feed.h"

namespace decode {

using inspect::mpeg4::DetachedVop;

// ---------------------------------------------------------------------------
// Sequence

void Sequence::add(Event e)
{
    if (stopped_)
        return;
    ++added_;
    if (segments_.empty() && !releasing_) {
        e();
        return;
    }
    if (segments_.empty() || segments_.back().job)
        segments_.emplace_back();
    segments_.back().events.push_back(std::move(e));
}

void Sequence::add(std::shared_ptr<Job> job)
{
    if (stopped_)
        return;
    segments_.push_back(Segment{std::move(job), {}});
    ++jobs_;
    ++added_;
}

void Sequence::release()
{
    if (releasing_)
        return;
    releasing_ = true;
    while (!segments_.empty() && !stopped_) {
        Segment &s = segments_.front();
        std::vector<Event> events;
        std::shared_ptr<Job> job;
        if (s.job) {
            if (!s.job->done.load(std::memory_order_acquire))
                break;
            job = std::move(s.job);
            --jobs_;
        } else {
            events = std::move(s.events);
        }
        segments_.pop_front();
        for (const Event &e : job ? job->events : events) {
            e();
            if (stopped_)
                break;
        }
        if (job)
            job->events.clear();
    }
    releasing_ = false;
}

const Sequence::Job *Sequence::front() const
{
    for (const Segment &s : segments_) {
        if (s.job)
            return s.job.get();
    }
    return nullptr;
}

void Sequence::stop()
{
    stopped_ = true;
    segments_.clear();
    jobs_ = 0;
}

// ---------------------------------------------------------------------------

int decodingThreads(int threads)
{
    if (threads > 0)
        return threads;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(cpus, 1, 16);
}

// Events kept to be handed on later, in order: the frequent ones (a
// macroblock's values, its coefficients) in arrays that keep their room
// from one use of the log to the next, the others as calls.
class FrameThreads::EventLog {
public:
    // m's fields and the levels of its blocks that may hold any (a record's
    // others are zero).
    void macroblock(inspect::mpeg4::Sink *to, const inspect::mpeg4::Macroblock &m)
    {
        values_ = to;
        ops_.push_back({Op::kMacroblock, fields_.size()});
        fields_.push_back(m);
        for (int b = 0; b < 6; ++b) {
            if (hasLevels(m, b))
                levels_.push_back(Levels{m.levels[b]});
        }
    }
    void coefficients(CoefficientSink *to, int mbX, int mbY, const int16_t (*blocks)[64])
    {
        coefficients_ = to;
        ops_.push_back({Op::kCoefficients, blocks_.size()});
        Blocks &b = blocks_.emplace_back();
        b.mbX = mbX;
        b.mbY = mbY;
        b.coded = blocks != nullptr;
        if (blocks)
            std::copy(&blocks[0][0], &blocks[0][0] + 6 * 64, &b.levels[0][0]);
    }
    void call(Sequence::Event e)
    {
        ops_.push_back({Op::kCall, calls_.size()});
        calls_.push_back(std::move(e));
    }
    void handOn()
    {
        std::size_t levels = 0;
        for (const Op &op : ops_) {
            switch (op.kind) {
            case Op::kMacroblock: {
                inspect::mpeg4::Macroblock &m = *scratch_;
                static_cast<inspect::mpeg4::MacroblockFields &>(m) = fields_[op.index];
                for (int b = 0; b < 6; ++b) {
                    if (hasLevels(m, b))
                        std::copy_n(levels_[levels++].v, 64, m.levels[b]);
                }
                values_->macroblock(m);
                for (int b = 0; b < 6; ++b) {
                    if (hasLevels(m, b))
                        std::fill_n(m.levels[b], 64, int16_t{0});
                }
                break;
            }
            case Op::kCoefficients: {
                const Blocks &b = blocks_[op.index];
                coefficients_->macroblock(b.mbX, b.mbY, b.coded ? b.levels : nullptr);
                break;
            }
            case Op::kCall:
                calls_[op.index]();
                break;
            }
        }
        clear();
    }
    void clear()
    {
        ops_.clear();
        fields_.clear();
        levels_.clear();
        blocks_.clear();
        calls_.clear();
    }

private:
    struct Op {
        enum Kind : uint8_t { kMacroblock, kCoefficients, kCall } kind;
        std::size_t index;
    };
    struct Blocks {
        int mbX, mbY;
        bool coded;
        int16_t levels[6][64];
    };
    struct Levels {
        explicit Levels(const int16_t (&l)[64]) { std::copy_n(l, 64, v); }
        int16_t v[64];
    };
    static bool hasLevels(const inspect::mpeg4::MacroblockFields &m, int b)
    {
        return (m.cbp & (32 >> b)) || m.events[b];
    }
    std::vector<Op> ops_;
    std::vector<inspect::mpeg4::MacroblockFields> fields_;
    std::vector<Levels> levels_;
    std::unique_ptr<inspect::mpeg4::Macroblock> scratch_ =
        std::make_unique<inspect::mpeg4::Macroblock>();
    std::vector<Blocks> blocks_;
    std::vector<Sequence::Event> calls_;
    inspect::mpeg4::Sink *values_ = nullptr;
    CoefficientSink *coefficients_ = nullptr;
};

// Logs kept for reuse, taken and given back on the stream's thread.
class FrameThreads::LogPool : public std::enable_shared_from_this<LogPool> {
public:
    std::shared_ptr<EventLog> take()
    {
        std::unique_ptr<EventLog> log;
        if (spare_.empty()) {
            log = std::make_unique<EventLog>();
        } else {
            log = std::move(spare_.back());
            spare_.pop_back();
        }
        return std::shared_ptr<EventLog>(log.release(), [pool = shared_from_this()](EventLog *l) {
            l->clear();
            pool->spare_.emplace_back(l);
        });
    }

private:
    std::vector<std::unique_ptr<EventLog>> spare_;
};

// A VOP, its parse and reconstruction.
struct FrameThreads::Job : Sequence::Job {
    std::shared_ptr<EventLog> log;  // its events
    DetachedVop vop;
    DetachedB b;
    inspect::ParseResult errors;  // its parse's
    std::size_t errorsBefore = 0;
    bool reference = false;  // an I- or P-VOP
};

// What the stream's parser and decoders hand on, on its way to the
// observer and the downstream sinks: the stream's thread's through the
// sequence (job null), a job's kept in its events. The stream's thread's
// pictures are numbered as they are handed on.
class FrameThreads::Relay {
public:
    Relay(Sequence *sequence, std::shared_ptr<LogPool> logs, const DecodeContext &down,
          inspect::StreamObserver &to)
        : sequence_(sequence)
        , logs_(std::move(logs))
        , down_(down)
        , to_(to)
        , toMpeg4_(to.values().mpeg4)
        , macroblocksRead_(toMpeg4_ && toMpeg4_->readsMacroblocks())
    {
        values_.mpeg4 = &mpeg4_;
        values_.h263 = to.values().h263;
        values_.msmpeg4 = to.values().msmpeg4;
        ctx.frames = &pictures_;
        ctx.coefficients = down.coefficients ? &coefficients_ : nullptr;
        ctx.wantMbs = down.wantMbs;
        ctx.concealed = down.concealed ? &concealed_ : nullptr;
    }

    DecodeContext ctx;  // the decoders' sinks
    inspect::StreamObserver &observer() { return observer_; }
    void setJob(Job *job) { job_ = job; }
    // The next picture is job's, whose samples are to come.
    void pictureOf(std::shared_ptr<Job> job) { placeholder_ = std::move(job); }

    bool direct() const { return !job_ && sequence_->idle() && !sequence_->stopped(); }
    // Where an event that cannot be handed on now is kept: the job's log,
    // or the log last added to the sequence while nothing came after it.
    // Null once the sequence stopped.
    EventLog *log()
    {
        if (job_)
            return job_->log.get();
        if (sequence_->stopped())
            return nullptr;
        if (!open_ || sequence_->added() != openAt_) {
            open_ = logs_->take();
            sequence_->add([log = open_] { log->handOn(); });
            openAt_ = sequence_->added();
        }
        return open_.get();
    }
    void keep(Sequence::Event e)
    {
        if (EventLog *l = log())
            l->call(std::move(e));
    }
    void error(const inspect::SyntaxError &e)
    {
        if (direct())
            to_.error(e);
        else
            keep([this, e] { to_.error(e); });
    }

    // From now on the pictures that decoder shows are held, not copied.
    void holdFrom(const Mpeg4Decoder &decoder) { shows_ = &decoder; }

private:
    // pic, held as its decoder shows it (its frame is not reused while
    // held); null when it comes from elsewhere.
    std::shared_ptr<const mpeg4::DecodedPicture> held(const Picture &pic) const
    {
        std::shared_ptr<const mpeg4::DecodedPicture> p = shows_ ? shows_->showing() : nullptr;
        return p && &p->pic == &pic ? p : nullptr;
    }

    // pic copied into a picture kept for reuse: a copy made for each
    // picture would map and fault in fresh pages every time.
    std::shared_ptr<const Picture> copy(const Picture &pic)
    {
        std::unique_ptr<Picture> p;
        if (!spare_->empty()) {
            p = std::move(spare_->back());
            spare_->pop_back();
        } else {
            p = std::make_unique<Picture>();
        }
        *p = pic;
        return std::shared_ptr<const Picture>(p.release(), [spare = spare_](const Picture *q) {
            spare->push_back(std::unique_ptr<Picture>(const_cast<Picture *>(q)));
        });
    }

    void show(const Picture &pic, FrameInfo info)
    {
        info.index = shown_++;
        down_.frames->picture(pic, info);
    }

    class Observer : public inspect::StreamObserver {
    public:
        explicit Observer(Relay &r)
            : r_(r)
        {
        }
        void input(const input::Event &e) override { r_.to_.input(e); }
        void facts(const inspect::StreamFacts &f) override
        {
            if (r_.direct())
                r_.to_.facts(f);
            else
                r_.keep([&to = r_.to_, f] { to.facts(f); });
        }
        void frame(const inspect::FrameRecord &f) override
        {
            if (r_.direct())
                r_.to_.frame(f);
            else
                r_.keep([&to = r_.to_, f] { to.frame(f); });
        }
        void error(const inspect::SyntaxError &e) override { r_.error(e); }
        void departure(const inspect::Departure &d) override
        {
            if (r_.direct())
                r_.to_.departure(d);
            else
                r_.keep([&to = r_.to_, d] { to.departure(d); });
        }
        inspect::SyntaxSink &values() override { return r_.values_; }

    private:
        Relay &r_;
    };

    // The observer's MPEG-4 values (it takes them all: a refusal of one
    // kept for later is not heard).
    class Mpeg4Values : public inspect::mpeg4::Sink {
    public:
        explicit Mpeg4Values(Relay &r)
            : r_(r)
        {
        }
        void chunk(bool start) override
        {
            pass([start](Sink &s) { s.chunk(start); });
        }
        void userData(std::string_view text) override
        {
            pass([t = std::string(text)](Sink &s) { s.userData(t); });
        }
        void layer(const inspect::mpeg4::LayerHeader &h) override
        {
            pass([h](Sink &s) { s.layer(h); });
        }
        void groupOfVop(const inspect::mpeg4::GovHeader &h) override
        {
            pass([h](Sink &s) { s.groupOfVop(h); });
        }
        bool vop(const inspect::mpeg4::VopHeader &h) override
        {
            if (r_.direct())
                return !r_.toMpeg4_ || r_.toMpeg4_->vop(h);
            pass([h](Sink &s) { s.vop(h); });
            return true;
        }
        void packet(const inspect::mpeg4::PacketHeader &h) override
        {
            pass([h](Sink &s) { s.packet(h); });
        }
        bool macroblock(const inspect::mpeg4::Macroblock &m) override
        {
            return !r_.macroblocksRead_ || passMacroblock(m);
        }
        void lost(int first, int count) override
        {
            pass([first, count](Sink &s) { s.lost(first, count); });
        }
        void vopEnd() override
        {
            pass([](Sink &s) { s.vopEnd(); });
        }
        const std::string &fault() const override
        {
            return r_.toMpeg4_ ? r_.toMpeg4_->fault() : Sink::fault();
        }

    private:
        // Apart from macroblock(), which most often has nothing to do.
        [[gnu::noinline]] bool passMacroblock(const inspect::mpeg4::Macroblock &m)
        {
            if (r_.direct())
                return r_.toMpeg4_->macroblock(m);
            if (EventLog *l = r_.log())
                l->macroblock(r_.toMpeg4_, m);
            return true;
        }
        template <class F>
        void pass(F &&f)
        {
            Sink *to = r_.toMpeg4_;
            if (!to)
                return;
            if (r_.direct())
                f(*to);
            else
                r_.keep([to, f = std::forward<F>(f)] { f(*to); });
        }
        Relay &r_;
    };

    class Pictures : public FrameSink {
    public:
        explicit Pictures(Relay &r)
            : r_(r)
        {
        }
        void picture(const Picture &pic, const FrameInfo &info) override
        {
            if (std::shared_ptr<Job> job = std::move(r_.placeholder_)) {
                r_.keep([&r = r_, job, info] {
                    if (const mpeg4::DecodedPicture *p = Mpeg4Decoder::picture(*job->b)) {
                        FrameInfo shown = info;
                        if (r.down_.wantMbs)
                            shown.mbs = p->mbs;
                        r.show(p->pic, std::move(shown));
                    }
                    // Its references and frame go back to the stream's decoder.
                    job->b.reset();
                });
            } else if (std::shared_ptr<const mpeg4::DecodedPicture> held = r_.held(pic)) {
                // A reference decoded on a frame thread is shown without its
                // drawings, which are taken once it is handed on.
                auto show = [&r = r_, held, info] {
                    FrameInfo shown = info;
                    if (r.down_.wantMbs && held->drawnLater)
                        shown.mbs = held->mbs;
                    r.show(held->pic, std::move(shown));
                };
                if (r_.direct())
                    show();
                else
                    r_.keep(std::move(show));
            } else if (r_.direct()) {
                r_.show(pic, info);
            } else {
                std::shared_ptr<const Picture> kept = r_.copy(pic);
                r_.keep([&r = r_, kept, info] { r.show(*kept, info); });
            }
        }

    private:
        Relay &r_;
    };

    class Coefficients : public CoefficientSink {
    public:
        explicit Coefficients(Relay &r)
            : r_(r)
        {
        }
        void macroblock(int mbX, int mbY, const int16_t (*blocks)[64]) override
        {
            CoefficientSink *to = r_.down_.coefficients;
            if (r_.direct())
                to->macroblock(mbX, mbY, blocks);
            else if (EventLog *l = r_.log())
                l->coefficients(to, mbX, mbY, blocks);
        }

    private:
        Relay &r_;
    };

    class Concealments : public ConcealmentSink {
    public:
        explicit Concealments(Relay &r)
            : r_(r)
        {
        }
        void concealed(const Concealment &c) override
        {
            ConcealmentSink *to = r_.down_.concealed;
            if (r_.direct())
                to->concealed(c);
            else
                r_.keep([to, c] { to->concealed(c); });
        }

    private:
        Relay &r_;
    };

    Sequence *sequence_;
    std::shared_ptr<LogPool> logs_;
    std::shared_ptr<EventLog> open_;  // the stream's thread's last log
    uint64_t openAt_ = 0;
    const DecodeContext &down_;
    inspect::StreamObserver &to_;
    inspect::mpeg4::Sink *toMpeg4_;
    const bool macroblocksRead_;
    Job *job_ = nullptr;
    const Mpeg4Decoder *shows_ = nullptr;
    std::shared_ptr<Job> placeholder_;
    int shown_ = 0;
    // Shared with the copies' deleters: a copy may outlive the relay in a
    // dropped event.
    std::shared_ptr<std::vector<std::unique_ptr<Picture>>> spare_ =
        std::make_shared<std::vector<std::unique_ptr<Picture>>>();
    Observer observer_{*this};
    Mpeg4Values mpeg4_{*this};
    inspect::SyntaxSink values_;
    Pictures pictures_{*this};
    Coefficients coefficients_{*this};
    Concealments concealed_{*this};
};

// What a job is done with: a decoder of its own, the ring its reader reads
// from, and where its results are kept.
struct FrameThreads::Worker {
    Worker(const DecodeContext &down, inspect::StreamObserver &to, std::size_t ringBytes)
        : relay(nullptr, nullptr, down, to)
        , decoder(relay.ctx)
        , feed(ringBytes)
    {
    }
    Relay relay;
    Mpeg4Decoder decoder;
    inspect::RingFeed feed;
    std::thread thread;
};

FrameThreads::FrameThreads(int threads, const DecodeContext &downstream,
                           inspect::StreamObserver &observer, std::size_t ringBytes, bool strict)
    : down_(downstream)
    , to_(observer)
    , ringBytes_(ringBytes)
    , strict_(strict)
    , limit_(static_cast<std::size_t>(threads + kAhead))
    , logs_(std::make_shared<LogPool>())
    , relay_(std::make_unique<Relay>(&sequence_, logs_, down_, to_))
    , ctx_(relay_->ctx)
{
    for (int i = 0; i < threads; ++i)
        workers_.push_back(std::make_unique<Worker>(down_, to_, ringBytes_));
    for (std::size_t i = 1; i < workers_.size(); ++i)
        workers_[i]->thread = std::thread([this, w = workers_[i].get()] { work(*w); });
}

FrameThreads::~FrameThreads()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        queue_.clear();
    }
    work_.notify_all();
    for (const auto &w : workers_) {
        if (w->thread.joinable())
            w->thread.join();
    }
}

inspect::StreamObserver &FrameThreads::observer() { return relay_->observer(); }

void FrameThreads::open(Mpeg4Decoder &decoder)
{
    decoder_ = &decoder;
    relay_->holdFrom(decoder);
}

bool FrameThreads::take(DetachedVop &vop)
{
    if (!decoder_ || sequence_.stopped())
        return false;
    // Once the stream has shown B-VOPs, they keep the threads busy, and its
    // references are read on the stream's thread, one after another: a
    // reference decoded on another core than the last has every row it
    // predicts from come from that core's cache, which cost more than the
    // overlap gained (720p ASP at two threads: 0.39 s against 0.36 s).
    if (vop.vop.type == 'B')
        bVops_ = true;
    else if (bVops_)
        return false;
    room(limit_ - 1);
    if (sequence_.stopped())
        return false;
    DetachedB b = decoder_->detach();
    if (!b)
        return false;
    auto job = std::make_shared<Job>();
    job->log = logs_->take();
    job->events.push_back([log = job->log.get()] { log->handOn(); });
    const bool reference = vop.vop.type != 'B';
    // A B-VOP's references and frame go back with its picture; a
    // reference's once its events are handed on.
    if (reference)
        job->events.push_back([j = job.get()] { j->b.reset(); });
    job->reference = reference;
    job->errorsBefore = vop.errorsBefore;
    job->vop = std::move(vop);
    job->b = std::move(b);
    sequence_.add(job);
    if (!reference)
        relay_->pictureOf(job);
    decoder_->showDetached(*job->b);
    handedOff_.push_back(job);
    made_.push_back(job);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(job.get());
    }
    work_.notify_one();
    return true;
}

void FrameThreads::errors(const inspect::ParseResult &result)
{
    std::size_t next = 0;
    for (const std::shared_ptr<Job> &job : handedOff_) {
        for (; next < job->errorsBefore && next < result.errors.size(); ++next)
            relay_->error(result.errors[next]);
        relay_->keep([this, job] {
            for (const inspect::SyntaxError &e : job->errors.errors)
                to_.error(e);
        });
    }
    handedOff_.clear();
    for (; next < result.errors.size(); ++next)
        relay_->error(result.errors[next]);
}

void FrameThreads::pieceEnd(const std::function<bool()> &more)
{
    if (!more)
        return;
    Sequence::Event check = [this, more] {
        if (!more())
            sequence_.stop();
    };
    if (relay_->direct())
        check();
    else
        relay_->keep(std::move(check));
    release(false);
}

void FrameThreads::readHere()
{
    // Only the references under way are waited for: a B-VOP under way
    // writes nothing this VOP reads, and reads nothing it writes (its frame
    // is a free one, its skipped macroblocks a new vector). The sequence
    // may have stopped: the references still write what this VOP reads.
    for (;;) {
        sequence_.release();
        while (!made_.empty() && made_.front()->done.load(std::memory_order_acquire))
            made_.pop_front();
        const auto pending = std::find_if(made_.begin(), made_.end(), [](const auto &j) {
            return j->reference && !j->done.load(std::memory_order_acquire);
        });
        if (pending == made_.end())
            return;
        runOrWait(**pending);
    }
}

void FrameThreads::release(bool all) { room(all ? 0 : limit_); }

// Hands on what is done until at most `most` jobs wait, doing the first
// one not started here while they are more. The bound is kept above the
// threads: a worker that ends a job finds the next one waiting, where a
// bound of one job each would have the stream's thread take the job that
// waits just as the worker comes for it, and leave the worker idle.
void FrameThreads::room(std::size_t most)
{
    for (;;) {
        sequence_.release();
        while (!made_.empty() && made_.front()->done.load(std::memory_order_acquire))
            made_.pop_front();
        if (sequence_.jobs() <= most || sequence_.stopped())
            return;
        runOrWait(*sequence_.front());
    }
}

void FrameThreads::runOrWait(const Sequence::Job &wanted)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!queue_.empty()) {
        Job *job = next();
        lock.unlock();
        run(*workers_[0], *job);
        return;
    }
    done_.wait(lock, [&wanted] { return wanted.done.load(std::memory_order_acquire); });
}

// The first job in the queue that can start at once: one that waits
// neither for a reference whole (a B-VOP's) nor for anything not started
// (nothing waits for a B-VOP; every reference starts in order), else the
// first. Under mutex_, the queue not empty.
FrameThreads::Job *FrameThreads::next()
{
    auto ready = std::find_if(queue_.begin(), queue_.end(),
                              [](const Job *j) { return Mpeg4Decoder::ready(*j->b); });
    auto at = ready == queue_.end() ? queue_.begin() : ready;
    Job *job = *at;
    queue_.erase(at);
    return job;
}

void FrameThreads::run(Worker &w, Job &job)
{
    w.relay.setJob(&job);
    for (;;) {
        w.decoder.resume(*job.b);
        job.errors =
            inspect::mpeg4::parseDetached(job.vop, w.feed, strict_, w.relay.observer(), w.decoder);
        if (!w.decoder.release())
            break;
        // Its reference changed under it: what this pass made is not handed on.
        job.log->clear();
    }
    w.relay.setJob(nullptr);
    job.vop.piece.reset();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job.done.store(true, std::memory_order_release);
    }
    done_.notify_all();
}

void FrameThreads::work(Worker &w)
{
    for (;;) {
        Job *job = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (quit_)
                return;
            job = next();
        }
        run(w, *job);
    }
}

}  // namespace decode
