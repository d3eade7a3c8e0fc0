// SPDX-License-Identifier: BSD-2-Clause
#include "reconstruction/decoder.h"

#include <deque>
#include <utility>

namespace decode {

// The pictures the format decoders put out during a call, copied into
// frames that are kept for reuse, with the frame rate the output gives
// them: the container's; else MPEG-4 Visual's own (its time increment
// resolution and fixed VOP rate); else the rate of the container's frame
// period; else the stream's own (H.263's picture clock, as FFmpeg gives it
// too: encoders step the temporal reference unevenly, so a rate from its
// steps would be a guess). The sample aspect ratio is the container's
// where it gives one, as FFmpeg shows it.
class Decoder::Queue : public FrameSink {
public:
    Queue(const input::StreamInfo &stream, FrameSink *direct)
        : timeBase_(stream.timeBase)
        , reorders_(stream.codec == input::Codec::Mpeg4Visual)
        , containerRate_(stream.frameRate.known()                    ? stream.frameRate
                         : stream.codec == input::Codec::Mpeg4Visual ? input::Rational{}
                                                                     : stream.periodRate)
        , containerAspect_(stream.aspect)
        , direct_(direct)
    {
    }

    void picture(const Picture &pic, const FrameInfo &info) override
    {
        if (direct_) {
            FrameInfo stamped = info;
            stamp(stamped);
            direct_->picture(pic, stamped);
            return;
        }
        if (!spare_.empty()) {
            ready_.push_back(std::move(spare_.back()));
            spare_.pop_back();
        } else {
            ready_.emplace_back();
        }
        Entry &e = ready_.back();
        e.picture = pic;
        e.info = info;
        stamp(e.info);
    }

    bool take(const Picture *&picture, FrameInfo &info)
    {
        if (given_) {
            spare_.push_back(std::move(ready_.front()));
            ready_.pop_front();
            given_ = false;
        }
        if (ready_.empty())
            return false;
        picture = &ready_.front().picture;
        info = ready_.front().info;
        given_ = true;
        return true;
    }

    // A piece is sent, with its display time in the time base.
    void sent(int64_t pts)
    {
        piecePictures_ = 0;
        piecePts_ = pts != input::kNoTime && timeBase_.known()
                        ? static_cast<double>(pts) * timeBase_.num / timeBase_.den
                        : -1;
    }

private:
    // The stream's rate and aspect where the container gives them, and the
    // picture's display time: MPEG-4 Visual's own (its VOP times, which
    // packed B-frames and AVI's missing times leave intact), else the
    // container's time of the piece the picture came from (the formats
    // that show a picture for each piece), else one frame period after the
    // last.
    void stamp(FrameInfo &info)
    {
        double t = info.time;
        if (t < 0 && !reorders_ && piecePictures_ == 0)
            t = piecePts_;
        ++piecePictures_;
        if (containerRate_.known()) {
            info.frameRateNum = containerRate_.num;
            info.frameRateDen = containerRate_.den;
        }
        if (containerAspect_.known()) {
            info.aspectNum = containerAspect_.num;
            info.aspectDen = containerAspect_.den;
        }
        if (t < 0 && info.frameRateNum > 0 && info.frameRateDen > 0)
            t = lastTime_ < 0 ? 0 : lastTime_ + double(info.frameRateDen) / info.frameRateNum;
        info.time = lastTime_ = t;
    }

    struct Entry {
        Picture picture;
        FrameInfo info;
    };

    input::Rational timeBase_;
    bool reorders_;
    double piecePts_ = -1;
    int piecePictures_ = 0;
    double lastTime_ = -1;
    input::Rational containerRate_;
    input::Rational containerAspect_;
    FrameSink *direct_;
    std::deque<Entry> ready_;
    std::vector<Entry> spare_;
    bool given_ = false;  // ready_.front() was handed out
};

Decoder::Decoder(const input::StreamInfo &stream, const DecoderOptions &options,
                 inspect::StreamObserver &observer)
    : queue_(std::make_unique<Queue>(stream, options.pictures))
    , observer_(observer)
{
    ctx_.frames = queue_.get();
    ctx_.coefficients = options.coefficients;
    ctx_.wantMbs = options.wantMbs;
    ctx_.concealed = options.concealed;
    inspect::ParserOptions parserOptions = options.parser;
    parserOptions.resync = true;
    const int threads = decodingThreads(options.threads);
    inspect::StreamObserver *parseObserver = &observer;
    // A trace reads the stream in order on one thread.
    if (threads > 1 && stream.codec == input::Codec::Mpeg4Visual && !parserOptions.trace.trace) {
        threads_ = std::make_unique<FrameThreads>(threads, ctx_, observer, parserOptions.ringBytes,
                                                  parserOptions.strict);
        ctx_ = threads_->context();
        parseObserver = &threads_->observer();
        parserOptions.vops = threads_.get();
    }
    decoders_ = std::make_unique<Decoders>(ctx_);
    inspect::MadeParser made =
        inspect::makeParser(stream, parserOptions, *parseObserver, decoders_->sink());
    passErrors(made.result);
    parser_ = std::move(made.parser);
    if (threads_)
        threads_->open(decoders_->mpeg4());
}

void Decoder::passErrors(const inspect::ParseResult &result)
{
    if (threads_)
        threads_->errors(result);
    else
        inspect::passErrors(observer_, result);
}

Decoder::~Decoder()
{
    // The threads end before the decoders and sinks they use.
    threads_.reset();
}

bool Decoder::refused() const { return !parser_; }

void Decoder::send(const input::Piece &piece)
{
    // (Only formats that do not reorder stamp pictures with the piece's
    // time: the frame threads' pictures may come later.)
    queue_->sent(piece.pts);
    passErrors(parser_->parse(piece));
    if (threads_)
        threads_->pieceEnd(more_);
    else if (more_ && !more_())
        stopped_ = true;
}

void Decoder::flush(int64_t endBit)
{
    passErrors(parser_->finish(endBit));
    // The frames decoded before a fault are put out too.
    decoders_->finish();
    settle();
}

void Decoder::goOnWhile(std::function<bool()> more) { more_ = std::move(more); }

bool Decoder::stopped() const { return threads_ ? threads_->stopped() : stopped_; }

void Decoder::settle()
{
    if (threads_)
        threads_->release(true);
}

bool Decoder::getPicture(const Picture *&picture, FrameInfo &info)
{
    return queue_->take(picture, info);
}

StreamDecoder::StreamDecoder(const DecoderOptions &options, FrameSink &out,
                             std::function<bool()> more)
    : options_(options)
    , out_(out)
    , more_(std::move(more))
{
    options_.pictures = &forward_;
}

StreamDecoder::~StreamDecoder() = default;

bool StreamDecoder::start(const input::StreamInfo &stream, inspect::StreamObserver &observer)
{
    decoder_ = std::make_unique<Decoder>(stream, options_, observer);
    decoder_->goOnWhile([this] { return more(); });
    return !decoder_->refused();
}

bool StreamDecoder::piece(const input::Piece &piece)
{
    if (decoder_->stopped() || !more())
        return false;
    decoder_->send(piece);
    if (!decoder_->stopped() && more())
        return true;
    decoder_->settle();
    return false;
}

inspect::StreamObserver &StreamDecoder::observing(inspect::StreamObserver &observer)
{
    settled_ = std::make_unique<Settled>(*this, observer);
    return *settled_;
}

void StreamDecoder::Settled::input(const input::Event &e)
{
    if (owner_.decoder_) {
        owner_.decoder_->settle();
        if (owner_.decoder_->stopped())
            return;
    }
    to_.input(e);
}

void StreamDecoder::end(int64_t endBit) { decoder_->flush(endBit); }

}  // namespace decode
