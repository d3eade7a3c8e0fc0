// SPDX-License-Identifier: BSD-2-Clause
// The format parsers behind StreamParser, and what they report to.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "syntax/bit_source.h"
#include "syntax/mpeg4_detached.h"
#include "syntax/ring_feed.h"
#include "syntax/sink_fanout.h"
#include "syntax/stream_records.h"
#include "syntax/syntax_sink.h"

namespace inspect {

// Where the format parsers' records go, for one stream: the frames, numbered
// here, the facts and the departures to the observer; the values to the
// observer and the consumer; the errors of the call under way kept for its
// result. strict: a departure is a fault, thrown where it is read.
class ParseOutput : public DepartureRecorder {
public:
    ParseOutput(StreamObserver &observer, SyntaxSink &consumer, bool strict = false)
        : mpeg4(observer.values().mpeg4, consumer.mpeg4)
        , h263(observer.values().h263, consumer.h263)
        , msmpeg4(observer.values().msmpeg4, consumer.msmpeg4)
        , observer_(observer)
        , strict_(strict)
    {
    }

    // In the frame under way (the next to be numbered).
    void depart(DepartureKind kind, int64_t bit) override
    {
        if (strict_)
            fail(std::string(departureText(kind)) + " (a departure, refused with --strict)");
        observer_.departure(Departure{kind, frames_, bit});
    }

    // The stream's facts; the parser that changes them says so.
    StreamFacts facts;
    // Go on after a fault inside a picture from its next point of
    // resynchronisation (ParserOptions::resync).
    bool resync = false;
    bool strict() const { return strict_; }
    // Where coded VOPs are offered once their header is read
    // (ParserOptions::vops); none: read here.
    mpeg4::VopHandoff *vops = nullptr;
    void factsChanged() { observer_.facts(facts); }

    // Frames so far: the index of the next one.
    int frames() const { return frames_; }
    void frame(const FrameRecord &f)
    {
        observer_.frame(f);
        ++frames_;
    }
    // A frame whose record comes from where it is parsed (a detached VOP).
    void frameElsewhere() { ++frames_; }
    // The frames are numbered from first (the parse of a detached VOP).
    void numberFrom(int first) { frames_ = first; }

    void error(int frame, int64_t bit, std::string message, bool positioned = true)
    {
        result_.errors.push_back({frame, bit, positioned, std::move(message)});
        ++errors_;
    }
    // Errors so far, taken or not.
    int64_t errors() const { return errors_; }
    // Errors since the last take.
    std::size_t untaken() const { return result_.errors.size(); }
    // The errors since the last take.
    ParseResult take() { return std::exchange(result_, ParseResult{}); }

    mpeg4::Fanout mpeg4;
    h263::Fanout h263;
    msmpeg4::Fanout msmpeg4;

private:
    StreamObserver &observer_;
    bool strict_;
    int frames_ = 0;
    int64_t errors_ = 0;
    ParseResult result_;
};

// MPEG-4 Visual data in pieces (the frames of a container, the pictures of
// an elementary stream, or all of it at once): the layer's headers and the
// last reference picture's skipped macroblocks carry over from one piece to
// the next. bitBase: the piece's first bit in the input; pts: its display
// time, for the frames that begin in it.
class Mpeg4VisualParser {
public:
    Mpeg4VisualParser();
    ~Mpeg4VisualParser();
    void parse(std::span<const uint8_t> data, int64_t bitBase, int64_t pts, RingFeed &feed,
               const TraceTarget &trace, ParseOutput &out);
    bool sawLayer() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// H.263 / H.263+ pictures, in one piece or in pieces of whole pictures: the
// picture header state (PLUSPTYPE's persistent fields) carries over.
class H263Parser {
public:
    H263Parser();
    ~H263Parser();
    void parse(std::span<const uint8_t> data, int64_t bitBase, int64_t pts, RingFeed &feed,
               const TraceTarget &trace, ParseOutput &out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Microsoft MPEG-4 v3 frames, one piece each (StreamParser takes the empty
// piece of a dropped frame). cut: the piece is shorter than its container
// said.
class MsMpeg4v3Parser {
public:
    MsMpeg4v3Parser(int width, int height);
    ~MsMpeg4v3Parser();
    void parse(std::span<const uint8_t> data, int64_t bitBase, int64_t pts, bool cut,
               RingFeed &feed, const TraceTarget &trace, ParseOutput &out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace inspect
