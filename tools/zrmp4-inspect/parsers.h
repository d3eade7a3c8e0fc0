// The stream parsers: each reads one kind of input into a StreamReport.
#pragma once

#include <cstdint>
#include <span>

#include "report.h"
#include "ring_feed.h"

namespace inspect {

// MPEG-4 Visual elementary stream (visual object sequence, VOL, VOPs).
void parseMpeg4Visual(std::span<const uint8_t> data, RingFeed &feed, StreamReport &report);
// H.263 / H.263+ elementary stream.
void parseH263(std::span<const uint8_t> data, RingFeed &feed, StreamReport &report);
// AVI file; Microsoft MPEG-4 v3 video frames.
void parseAvi(std::span<const uint8_t> data, RingFeed &feed, StreamReport &report);

}  // namespace inspect
