// The stream parsers: each reads one kind of input into a StreamReport.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "report/report.h"
#include "syntax/bit_source.h"
#include "syntax/ring_feed.h"
#include "syntax/syntax_sink.h"

namespace inspect {

// MPEG-4 Visual elementary stream (visual object sequence, VOL, VOPs).
void parseMpeg4Visual(std::span<const uint8_t> data, RingFeed &feed, StreamReport &report,
                      SyntaxSink &sink, const TraceTarget &trace = {});

// MPEG-4 Visual data in pieces (the frames of a container, the pictures of
// a stream read as it goes): the layer's
// headers and the last reference picture's skipped macroblocks carry over
// from one piece to the next. bitBase: the piece's first bit in the file.
class Mpeg4VisualParser {
public:
    Mpeg4VisualParser();
    ~Mpeg4VisualParser();
    void parse(std::span<const uint8_t> data, int64_t bitBase, RingFeed &feed,
               const TraceTarget &trace, StreamReport &report, SyntaxSink &sink);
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
    void parse(std::span<const uint8_t> data, int64_t bitBase, RingFeed &feed,
               const TraceTarget &trace, StreamReport &report, SyntaxSink &sink);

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
    void parse(std::span<const uint8_t> data, int64_t bitBase, bool cut, RingFeed &feed,
               const TraceTarget &trace, StreamReport &report, SyntaxSink &sink);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// H.263 / H.263+ elementary stream.
void parseH263(std::span<const uint8_t> data, RingFeed &feed, StreamReport &report,
               SyntaxSink &sink, const TraceTarget &trace = {});

}  // namespace inspect
