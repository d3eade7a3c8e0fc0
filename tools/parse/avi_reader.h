// The RIFF/AVI container: the first video stream's format and the byte span
// of each of its frames in the 'movi' list.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace inspect {

struct AviFrame {
    std::size_t offset = 0;  // of the frame's data in the file
    std::size_t size = 0;    // as the chunk header gives it
};

struct AviVideo {
    std::string fourcc;  // BITMAPINFOHEADER compression, as four characters
    int width = 0;
    int height = 0;
    std::vector<AviFrame> frames;
    // Set when the file ends inside a chunk or a list: what was found up to
    // there is kept.
    std::string truncated;
    std::size_t truncatedAt = 0;
};

// A ParseError when the file is not an AVI file with a video stream.
AviVideo readAvi(std::span<const uint8_t> file);

}  // namespace inspect
