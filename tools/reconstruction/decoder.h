// SPDX-License-Identifier: BSD-2-Clause
// The reconstruction room's front door: a decoder for one stream, made from
// what the input says of it, sent the stream's pieces in order and asked
// for pictures in display order; flushed at the end. The decoder's main,
// the fuzz target and the tests use this and nothing else of the room.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "input/demuxer.h"
#include "reconstruction/decoded.h"
#include "reconstruction/decoders.h"
#include "reconstruction/frame_threads.h"
#include "syntax/parser.h"
#include "syntax/stream_parse.h"

namespace decode {

struct DecoderOptions {
    inspect::ParserOptions parser;
    CoefficientSink *coefficients = nullptr;  // each macroblock's coefficients as decoded
    bool wantMbs = false;                     // fill FrameInfo::mbs (for the overlay)
    // Where set, each picture is handed here as it comes out, in display
    // order and valid for that call only, and getPicture() gives none: no
    // picture is copied.
    FrameSink *pictures = nullptr;
    // Each run of macroblocks concealed after a defect (the parser
    // resynchronises inside a picture for the decoder).
    ConcealmentSink *concealed = nullptr;
    // Decoding threads, the caller's included (reconstruction/
    // frame_threads.h): MPEG-4 Visual's VOPs are parsed and reconstructed
    // on the others, what is handed on is the same for any count. 0: as
    // many as the CPUs this process may use; 1: all on the caller's.
    int threads = 1;
};

class Decoder {
public:
    // Frames and faults of the stream go to observer.
    Decoder(const input::StreamInfo &stream, const DecoderOptions &options,
            inspect::StreamObserver &observer);
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // The stream cannot be decoded at all (reported): send nothing.
    bool refused() const;
    // Parses and reconstructs one piece.
    void send(const input::Piece &piece);
    // At the end of the input (endBit: where the last piece ended): what is
    // held back for display order comes out.
    void flush(int64_t endBit);
    // The next picture in display order, valid until the next call of
    // send(), flush() or getPicture(); false when none is ready.
    bool getPicture(const Picture *&picture, FrameInfo &info);

    // After each piece, once everything before its end is handed on
    // (pictures, records, errors): whether to go on. When it says no,
    // nothing after that is handed on and stopped() says so. With one
    // thread it is asked as send() returns.
    void goOnWhile(std::function<bool()> more);
    bool stopped() const;
    // Everything under way handed on (the input's events wait for it).
    void settle();

private:
    class Queue;
    void passErrors(const inspect::ParseResult &result);
    std::unique_ptr<Queue> queue_;
    std::unique_ptr<FrameThreads> threads_;
    DecodeContext ctx_;  // the format decoders keep a reference
    std::unique_ptr<Decoders> decoders_;
    std::function<bool()> more_;
    bool stopped_ = false;
    std::unique_ptr<inspect::StreamParser> parser_;
    inspect::StreamObserver &observer_;
};

// A stream decoded as drive() reads it: each piece sent, the pictures that
// are ready put out to out, for as long as more() says (the reading stops
// when it says no; none: every picture).
class StreamDecoder : public inspect::StreamConsumer {
public:
    StreamDecoder(const DecoderOptions &options, FrameSink &out, std::function<bool()> more = {});
    ~StreamDecoder() override;
    bool start(const input::StreamInfo &stream, inspect::StreamObserver &observer) override;
    bool piece(const input::Piece &piece) override;
    void end(int64_t endBit) override;
    // The observer to give drive() with this decoder: the input's events
    // reach observer in their place among what the decoder hands on.
    inspect::StreamObserver &observing(inspect::StreamObserver &observer);
    // The reading stopped at more() (drive() may have gone on to the end).
    bool stopped() const { return decoder_ && decoder_->stopped(); }

private:
    // The pictures as they come, to out_ while more() says so.
    class Forward : public FrameSink {
    public:
        explicit Forward(StreamDecoder &owner)
            : owner_(owner)
        {
        }
        void picture(const Picture &pic, const FrameInfo &info) override
        {
            if (owner_.more())
                owner_.out_.picture(pic, info);
        }

    private:
        StreamDecoder &owner_;
    };

    bool more() const { return !more_ || more_(); }

    class Settled : public inspect::StreamObserver {
    public:
        Settled(StreamDecoder &owner, inspect::StreamObserver &to)
            : owner_(owner)
            , to_(to)
        {
        }
        void input(const input::Event &e) override;
        void facts(const inspect::StreamFacts &f) override { to_.facts(f); }
        void frame(const inspect::FrameRecord &f) override { to_.frame(f); }
        void error(const inspect::SyntaxError &e) override { to_.error(e); }
        void departure(const inspect::Departure &d) override { to_.departure(d); }
        inspect::SyntaxSink &values() override { return to_.values(); }

    private:
        StreamDecoder &owner_;
        inspect::StreamObserver &to_;
    };

    DecoderOptions options_;
    FrameSink &out_;
    std::function<bool()> more_;
    Forward forward_{*this};
    std::unique_ptr<Decoder> decoder_;
    std::unique_ptr<Settled> settled_;
};

}  // namespace decode
