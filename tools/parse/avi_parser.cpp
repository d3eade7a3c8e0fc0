// AVI files: the container read, then the first video stream's frames
// parsed by the parser of its codec.
#include <algorithm>
#include <cctype>
#include <string>

#include "avi_reader.h"
#include "bit_source.h"
#include "parsers.h"

namespace inspect {

namespace {

// Compares exactly, so the caller must pass the code in upper case.
bool oneOf(const std::string &fourcc, std::initializer_list<const char *> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char *n) { return fourcc == n; });
}

void parseMpeg4Frames(std::span<const uint8_t> data, const AviVideo &video, RingFeed &feed,
                      StreamReport &report, SyntaxSink &sink)
{
    report.format = "MPEG-4 Visual in AVI";
    // One parser serves all frames, so headers met in an early frame remain known to it for the
    // later ones.
    Mpeg4VisualParser parser;
    for (const AviFrame &af : video.frames) {
        // The size comes from the chunk header and may reach past the end of a cut file: a size of
        // 1000 with 300 bytes left gives 300. The offset itself never exceeds the file size.
        const std::size_t avail = std::min(af.size, data.size() - af.offset);
        if (af.size == 0) {
            FrameReport r;
            r.index = static_cast<int>(report.frames.size());
            r.startBit = static_cast<int64_t>(af.offset) * 8;
            r.type = 'N';  // a dropped frame: the previous picture repeats
            r.parsed = r.exactEnd = true;
            report.frames.push_back(r);
            continue;
        }
        parser.parse(data.subspan(af.offset, avail), static_cast<int64_t>(af.offset) * 8, feed,
                     report, sink);
    }
    // Reported only when nothing else was, since an earlier error may already explain the lack of
    // a header.
    if (!parser.sawLayer() && report.errors.empty())
        report.error(-1, 0, "no video object layer header in the AVI frames");
}

}  // namespace

void parseAvi(std::span<const uint8_t> data, RingFeed &feed, StreamReport &report, SyntaxSink &sink)
{
    report.format = "AVI";
    const AviVideo video = readAvi(data);
    std::string fourcc;
    // Upper case is for matching only; the report keeps the spelling of the file. The cast avoids
    // passing a negative value to toupper.
    for (char ch : video.fourcc)
        fourcc += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    report.profile = "FOURCC " + video.fourcc;
    report.width = video.width;
    report.height = video.height;
    // Refused before any frame is parsed.
    if (video.width <= 0 || video.height <= 0 || video.width > 4096 || video.height > 4096) {
        report.error(-1, 0, "picture size out of range");
        return;
    }
    if (oneOf(fourcc, {"DIV3", "MP43", "DIV4"})) {
        parseMsMpeg4v3(data, video, feed, report, sink);
    } else if (oneOf(fourcc, {"XVID", "DIVX", "DX50", "FMP4", "MP4V", "3IV2"})) {
        parseMpeg4Frames(data, video, feed, report, sink);
    } else {
        report.error(-1, 0,
                     "video codec '" + video.fourcc +
                         "' is neither Microsoft MPEG-4 v3 (DIV3, MP43) nor MPEG-4 "
                         "Visual (XVID, DIVX, DX50, FMP4)");
        return;
    }
    // Added last so that it can point at the final frame, the one the cut may have shortened.
    // Without frames the index becomes -1, as for the other errors that belong to no frame.
    if (!video.truncated.empty())
        report.error(static_cast<int>(report.frames.size()) - 1,
                     static_cast<int64_t>(video.truncatedAt) * 8, video.truncated);
}

}  // namespace inspect
