// Containers (MP4, 3GP, MOV, Matroska, ASF, AVI) split into packets by
// libavformat: the first video stream's packets go, one piece each, to the
// parser of its codec; the codec's header data (extradata) goes first.
// libavformat reads the input through the tool's own byte source, so a pipe
// works for the formats whose demuxers do not seek.
#pragma once

#include <span>
#include <string>

#include "input/byte_source.h"
#include "input/input.h"

namespace inspect {

// Whether this build reads containers, and through which libavformat.
bool containersSupported();
std::string containerLibrary();

// The container whose first bytes these are ("AVI", "MP4", ...), or empty.
// Formats outside the list above are not named.
std::string probeContainer(std::span<const uint8_t> head);

// Parses the input as that container. seekable: whether the source can
// seek (a demuxer that must seek refuses a pipe with a message that says so).
void parseContainer(BufferedInput &in, const std::string &container, const InputOptions &options,
                    StreamReport &report, SyntaxSink &sink);

}  // namespace inspect
