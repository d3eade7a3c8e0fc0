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
    explicit Queue(const input::StreamInfo &stream)
        : containerRate_(stream.frameRate.known()                    ? stream.frameRate
                         : stream.codec == input::Codec::Mpeg4Visual ? input::Rational{}
                                                                     : stream.periodRate)
        , containerAspect_(stream.aspect)
    {
    }

    void picture(const Picture &pic, const FrameInfo &info) override
    {
        if (!spare_.empty()) {
            ready_.push_back(std::move(spare_.back()));
            spare_.pop_back();
        } else {
            ready_.emplace_back();
        }
        Entry &e = ready_.back();
        e.picture = pic;
        e.info = info;
        if (containerRate_.known()) {
            e.info.frameRateNum = containerRate_.num;
            e.info.frameRateDen = containerRate_.den;
        }
        if (containerAspect_.known()) {
            e.info.aspectNum = containerAspect_.num;
            e.info.aspectDen = containerAspect_.den;
        }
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

private:
    struct Entry {
        Picture picture;
        FrameInfo info;
    };

    input::Rational containerRate_;
    input::Rational containerAspect_;
    std::deque<Entry> ready_;
    std::vector<Entry> spare_;
    bool given_ = false;  // ready_.front() was handed out
};

Decoder::Decoder(const input::StreamInfo &stream, const DecoderOptions &options,
                 inspect::StreamObserver &observer)
    : queue_(std::make_unique<Queue>(stream))
    , observer_(observer)
{
    ctx_.frames = queue_.get();
    ctx_.coefficients = options.coefficients;
    ctx_.wantMbs = options.wantMbs;
    decoders_ = std::make_unique<Decoders>(ctx_);
    inspect::MadeParser made =
        inspect::makeParser(stream, options.parser, observer, decoders_->sink());
    inspect::passErrors(observer, made.result);
    parser_ = std::move(made.parser);
}

Decoder::~Decoder() = default;

bool Decoder::refused() const { return !parser_; }

void Decoder::send(const input::Piece &piece)
{
    inspect::passErrors(observer_, parser_->parse(piece));
}

void Decoder::flush(int64_t endBit)
{
    inspect::passErrors(observer_, parser_->finish(endBit));
    // The frames decoded before a fault are put out too.
    decoders_->finish();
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
}

StreamDecoder::~StreamDecoder() = default;

bool StreamDecoder::start(const input::StreamInfo &stream, inspect::StreamObserver &observer)
{
    decoder_ = std::make_unique<Decoder>(stream, options_, observer);
    return !decoder_->refused();
}

bool StreamDecoder::piece(const input::Piece &piece)
{
    if (!more())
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
    while (more() && decoder_->getPicture(pic, info))
        out_.picture(*pic, info);
    return more();
}

}  // namespace decode
