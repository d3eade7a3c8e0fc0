// SPDX-License-Identifier: BSD-2-Clause
#include "reconstruction/decoder.h"

#include <numeric>
#include <utility>

namespace decode {

// The pictures the format decoders put out during a call, copied into
// frames that are kept for reuse, and the frame rate the output gives them:
// the container's, else the stream's own. An H.263 stream's own rate is its
// picture clock over the step of the temporal reference, known once the
// second picture is in: the first waits for it.
class Decoder::Queue : public FrameSink {
public:
    explicit Queue(const input::StreamInfo &stream)
        : containerRate_(stream.frameRate)
        , waitForStep_(stream.codec == input::Codec::H263 && !stream.frameRate.known())
    {
    }

    void picture(const Picture &pic, const FrameInfo &info) override
    {
        Entry *e = nullptr;
        if (!spare_.empty()) {
            ready_.push_back(std::move(spare_.back()));
            spare_.pop_back();
        } else {
            ready_.emplace_back();
        }
        e = &ready_.back();
        e->picture = pic;
        e->info = info;
        if (containerRate_.known()) {
            e->info.frameRateNum = containerRate_.num;
            e->info.frameRateDen = containerRate_.den;
        }
        if (waitForStep_ && ready_.size() >= 2 && !stepKnown_)
            learnStep();
    }

    bool take(const Picture *&picture, FrameInfo &info, bool flushing)
    {
        if (given_) {
            spare_.push_back(std::move(ready_.front()));
            ready_.pop_front();
            given_ = false;
        }
        if (ready_.empty() || (waitForStep_ && !stepKnown_ && !flushing))
            return false;
        Entry &e = ready_.front();
        if (stepKnown_ && step_ > 1) {
            e.info.frameRateNum = rateNum_;
            e.info.frameRateDen = rateDen_;
        }
        picture = &e.picture;
        info = e.info;
        given_ = true;
        return true;
    }

private:
    struct Entry {
        Picture picture;
        FrameInfo info;
    };

    void learnStep()
    {
        stepKnown_ = true;
        const FrameInfo &a = ready_[0].info, &b = ready_[1].info;
        if (a.clockTicks < 0 || b.clockTicks < 0 || a.clockWrap <= 0)
            return;
        step_ = ((b.clockTicks - a.clockTicks) % a.clockWrap + a.clockWrap) % a.clockWrap;
        if (step_ <= 1)
            return;
        int64_t num = a.frameRateNum, den = int64_t{a.frameRateDen} * step_;
        const int64_t g = std::gcd(num, den);
        rateNum_ = static_cast<int>(num / g);
        rateDen_ = static_cast<int>(den / g);
    }

    input::Rational containerRate_;
    bool waitForStep_;
    bool stepKnown_ = false;
    int step_ = 0;
    int rateNum_ = 0, rateDen_ = 0;
    std::deque<Entry> ready_;
    std::vector<Entry> spare_;
    bool given_ = false;  // ready_.front() was handed out
};

Decoder::Decoder(const input::StreamInfo &stream, const DecoderOptions &options,
                 inspect::StreamReport &report)
    : queue_(std::make_unique<Queue>(stream))
{
    ctx_.frames = queue_.get();
    ctx_.coefficients = options.coefficients;
    ctx_.wantMbs = options.wantMbs;
    decoders_ = std::make_unique<Decoders>(ctx_);
    parser_ = inspect::makeParser(stream, options.parser, report, decoders_->sink());
}

Decoder::~Decoder() = default;

bool Decoder::refused() const { return parser_->refused(); }

void Decoder::send(const input::Piece &piece) { parser_->parse(piece); }

void Decoder::flush(int64_t endBit)
{
    parser_->finish(endBit);
    // The frames decoded before a fault are put out too.
    decoders_->finish();
    flushed_ = true;
}

bool Decoder::getPicture(const Picture *&picture, FrameInfo &info)
{
    return queue_->take(picture, info, flushed_);
}

StreamDecoder::StreamDecoder(const DecoderOptions &options, inspect::StreamReport &report,
                             FrameSink &out, long limit)
    : options_(options)
    , report_(report)
    , out_(out)
    , limit_(limit)
{
}

StreamDecoder::~StreamDecoder() = default;

bool StreamDecoder::start(const input::StreamInfo &stream)
{
    decoder_ = std::make_unique<Decoder>(stream, options_, report_);
    return !decoder_->refused();
}

bool StreamDecoder::piece(const input::Piece &piece)
{
    if (limit_ == 0)
        return false;
    decoder_->send(piece);
    return drain();
}

void StreamDecoder::end(int64_t endBit)
{
    decoder_->flush(endBit);
    drain();
}

bool StreamDecoder::drain()
{
    const Picture *pic = nullptr;
    FrameInfo info;
    while (decoder_->getPicture(pic, info)) {
        out_.picture(*pic, info);
        if (limit_ >= 0 && ++written_ >= limit_)
            return false;
    }
    return true;
}

}  // namespace decode
