/*
 * Finds the first video stream of an AVI file and lists where its frames lie, without copying
 * their data. One recursive walk goes through the chunk tree: the stream headers it meets first
 * fix the stream number and picture format, and the frame chunks inside the movi list are then
 * matched against that number. The headers must therefore come before the frames in the file. A
 * file that ends early still yields what was found, with a note of the place, while a file without
 * a usable video stream is refused.
 */
#include "avi_reader.h"

#include <cstring>

#include "bit_source.h"

namespace inspect {

namespace {

// Each byte is widened before its shift, as the top byte shifted by 24 could overflow a signed
// int.
uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads four bytes at p, so the caller checks first that they exist.
bool is(const uint8_t *p, const char *id) { return std::memcmp(p, id, 4) == 0; }

// The state is shared by all levels of the recursion, which is how a header found in one list
// affects chunks in another.
struct Walker {
    std::span<const uint8_t> file;
    AviVideo video;
    int streamIndex = -1;  // of the first video stream
    int streamsSeen = 0;
    // Ties a format chunk to the stream header before it, so an audio format is not taken for a
    // picture format.
    bool lastStrhVideo = false;

    // Walks the chunks in [begin, end); every step advances by at least 8
    // bytes, so the walk ends.
    void walk(std::size_t begin, std::size_t end, bool inMovi, int depth)
    {
        // The top level is depth 0, so eight nested lists pass and a ninth fails, which bounds the
        // recursion.
        if (depth > 8)
            fail("AVI lists nested too deep");
        std::size_t at = begin;
        while (at + 8 <= end) {
            const uint8_t *h = file.data() + at;
            std::size_t size = le32(h + 4);
            const std::size_t body = at + 8;
            // Measured against the file, not the enclosing list. Subtracting on this side avoids
            // an overflow with huge sizes.
            const bool cut = size > file.size() - body;
            if (cut) {
                // Keep what the file holds of this chunk; nothing follows it.
                if (video.truncated.empty()) {
                    // Only the first cut is recorded. As outer chunks are met first, a cut inside
                    // a list is reported under the outermost chunk that runs past the end.
                    video.truncated = "file ends inside the chunk '" +
                                      std::string(reinterpret_cast<const char *>(h), 4) +
                                      "' that starts at byte " + std::to_string(at);
                    video.truncatedAt = at;
                }
                // The frame keeps the size its header claims, so a user of the list must limit it
                // to the file.
                if (inMovi && streamIndex >= 0 && isFrameChunk(h)) {
                    video.frames.push_back({body, size});
                    return;
                }
                size = file.size() - body;
            }
            if (is(h, "LIST") && size >= 4) {
                const bool movi = is(h + 8, "movi");
                if (is(h + 8, "strl"))
                    lastStrhVideo = false;
                // The list type takes 4 bytes of the body, so the children start after it. Lists
                // inside movi still count as movi.
                walk(body + 4, body + size, movi || inMovi, depth + 1);
            } else if (is(h, "strh") && size >= 8) {
                lastStrhVideo = is(h + 8, "vids");
                if (lastStrhVideo && streamIndex < 0)
                    streamIndex = streamsSeen;
                ++streamsSeen;
            } else if (is(h, "strf") && lastStrhVideo && video.fourcc.empty() && size >= 20) {
                const uint8_t *b = h + 8;
                video.width = static_cast<int>(le32(b + 4));
                video.height = static_cast<int>(le32(b + 8));
                // A negative height marks a top-down image, so -480 becomes 480. Unsigned
                // arithmetic keeps the negation defined for INT_MIN.
                if (video.height < 0)  // INT_MIN stays negative and is refused
                    video.height = static_cast<int>(0u - static_cast<uint32_t>(video.height));
                video.fourcc.assign(reinterpret_cast<const char *>(b + 16), 4);
            } else if (inMovi && streamIndex >= 0 && isFrameChunk(h)) {
                video.frames.push_back({body, size});
            }
            if (cut)
                return;
            // Chunks are padded to even length without counting the pad: one at 100 with 5 bytes
            // has its body at 108 and its successor at 114.
            at = body + size + (size & 1);
        }
    }

    bool isFrameChunk(const uint8_t *h) const
    {
        // The two digits are the stream number in decimal, so stream 1 matches 01dc or 01db.
        const int tens = h[0] - '0', ones = h[1] - '0';
        if (tens < 0 || tens > 9 || ones < 0 || ones > 9)
            return false;
        // "##dc" (compressed) or "##db" (uncompressed) of the video stream.
        return tens * 10 + ones == streamIndex && h[2] == 'd' && (h[3] == 'c' || h[3] == 'b');
    }
};

}  // namespace

AviVideo readAvi(std::span<const uint8_t> file)
{
    if (file.size() < 12 || !is(file.data(), "RIFF") || !is(file.data() + 8, "AVI "))
        fail("not an AVI file");
    Walker w{file, {}, -1, 0, false};
    // The RIFF size leaves out its own first 8 bytes. Widening it before the addition prevents
    // wrapping, and data after this end is not visited.
    const std::size_t riffEnd =
        std::min<std::size_t>(file.size(), 8 + std::size_t{le32(file.data() + 4)});
    w.walk(12, riffEnd, false, 0);
    if (w.streamIndex < 0 || w.video.fourcc.empty())
        fail("AVI file without a video stream format");
    return w.video;
}

}  // namespace inspect
