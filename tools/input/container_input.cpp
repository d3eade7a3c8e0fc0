#include "input/container_input.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "syntax/bit_source.h"
#include "syntax/parsers.h"

#if ZR_HAVE_LIBAVFORMAT
extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}
#endif

namespace inspect {

#if !ZR_HAVE_LIBAVFORMAT

bool containersSupported() { return false; }
std::string containerLibrary() { return "none (elementary streams only)"; }
std::string probeContainer(std::span<const uint8_t>) { return {}; }
void parseContainer(BufferedInput &, const std::string &, const InputOptions &, StreamReport &,
                    SyntaxSink &)
{
}

#else

namespace {

struct Container {
    const char *demuxer;  // libavformat's name
    const char *name;
};
// The containers read, by the names of their demuxers.
constexpr Container kContainers[] = {
    {"avi", "AVI"},
    {"mov,mp4,m4a,3gp,3g2,mj2", "MP4"},
    {"matroska,webm", "Matroska"},
    {"asf", "ASF"},
    // Read only to name the codec it holds: FLV carries no codec of this
    // tool's.
    {"flv", "FLV"},
};

// What libavformat logs goes to the report, never to the terminal: its
// errors, and the warning of a file that ends before its last block.
struct LibraryLog {
    std::string last;                  // the last error, for a failed call's message
    std::vector<std::string> pending;  // not reported yet
};

LibraryLog &libraryLog()
{
    static thread_local LibraryLog log;
    return log;
}

void logCallback(void *avcl, int level, const char *fmt, va_list args)
{
    if (level > AV_LOG_WARNING)
        return;
    char line[512];
    int prefix = 0;  // without "[demuxer @ address]"
    av_log_format_line(avcl, level, fmt, args, line, sizeof line, &prefix);
    std::string m = line;
    while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
        m.pop_back();
    const bool truncated = m.find("ended prematurely") != std::string::npos;
    if (level > AV_LOG_ERROR && !truncated)
        return;
    LibraryLog &log = libraryLog();
    log.last = m;
    // A packet cut by the file's end is reported with its frame.
    if (m.rfind("Packet corrupt", 0) != 0 && log.pending.size() < 16)
        log.pending.push_back(m);
}

void quietLibrary()
{
    static const bool once = [] {
        av_log_set_callback(logCallback);
        return true;
    }();
    (void)once;
}

std::string errorText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    std::string s = buf;
    if (!libraryLog().last.empty())
        s += " (" + libraryLog().last + ")";
    return s;
}

// A FOURCC as text; bytes that are not printable as \xNN.
std::string fourcc(uint32_t tag)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(tag >> (8 * i));
        if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            s += buf;
        }
    }
    return s;
}

enum class Codec { Mpeg4Visual, H263, MsMpeg4v3, Other };

struct CodecName {
    AVCodecID id;
    const char *name;
};
// Video codecs that containers carry beside this tool's, named in refusals.
constexpr CodecName kOtherCodecs[] = {
    {AV_CODEC_ID_H264, "H.264"},
    {AV_CODEC_ID_HEVC, "H.265 (HEVC)"},
    {AV_CODEC_ID_MPEG1VIDEO, "MPEG-1 video"},
    {AV_CODEC_ID_MPEG2VIDEO, "MPEG-2 video"},
    {AV_CODEC_ID_FLV1, "Sorenson H.263"},
    {AV_CODEC_ID_H263I, "Intel H.263"},
    {AV_CODEC_ID_MSMPEG4V1, "Microsoft MPEG-4 v1"},
    {AV_CODEC_ID_MSMPEG4V2, "Microsoft MPEG-4 v2"},
    {AV_CODEC_ID_WMV1, "Windows Media Video 7"},
    {AV_CODEC_ID_WMV2, "Windows Media Video 8"},
    {AV_CODEC_ID_WMV3, "Windows Media Video 9"},
    {AV_CODEC_ID_VC1, "VC-1"},
    {AV_CODEC_ID_MJPEG, "Motion JPEG"},
    {AV_CODEC_ID_VP6F, "On2 VP6 (Flash)"},
    {AV_CODEC_ID_VP8, "VP8"},
    {AV_CODEC_ID_VP9, "VP9"},
    {AV_CODEC_ID_AV1, "AV1"},
    {AV_CODEC_ID_THEORA, "Theora"},
    {AV_CODEC_ID_RAWVIDEO, "uncompressed video"},
};

Codec codecOf(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_MPEG4:
        return Codec::Mpeg4Visual;
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263P:
        return Codec::H263;
    case AV_CODEC_ID_MSMPEG4V3:
        return Codec::MsMpeg4v3;
    default:
        return Codec::Other;
    }
}

std::string otherCodecName(const AVCodecParameters &par)
{
    for (const CodecName &c : kOtherCodecs) {
        if (c.id == par.codec_id)
            return c.name;
    }
    return "a video codec of libavformat's id " + std::to_string(static_cast<int>(par.codec_id));
}

// The tool's input as libavformat's I/O.
struct IoBridge {
    BufferedInput *in = nullptr;
    bool readFailed = false;
};

int readPacket(void *opaque, uint8_t *buf, int size)
{
    auto *io = static_cast<IoBridge *>(opaque);
    const std::size_t got = io->in->read(buf, static_cast<std::size_t>(size));
    if (got > 0)
        return static_cast<int>(got);
    if (!io->in->source().error().empty()) {
        io->readFailed = true;
        return AVERROR(EIO);
    }
    return AVERROR_EOF;
}

int64_t seekPacket(void *opaque, int64_t offset, int whence)
{
    auto *io = static_cast<IoBridge *>(opaque);
    const int64_t size = io->in->source().size();
    if (whence & AVSEEK_SIZE)
        return size >= 0 ? size : AVERROR(ENOSYS);
    int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        to += io->in->position();
        break;
    case SEEK_END:
        if (size < 0)
            return AVERROR(ENOSYS);
        to += size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (!io->in->seek(to))
        return AVERROR(EIO);
    return to;
}

struct FormatCloser {
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
struct IoCloser {
    void operator()(AVIOContext *io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct PacketFreer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};

const AVInputFormat *demuxerOf(const std::string &container)
{
    for (const Container &c : kContainers) {
        if (container == c.name)
            return av_find_input_format(c.demuxer);
    }
    return nullptr;
}

// MP4, 3GP and QuickTime share a demuxer; the major brand tells them apart.
std::string movName(const AVFormatContext &fmt)
{
    const AVDictionaryEntry *brand = av_dict_get(fmt.metadata, "major_brand", nullptr, 0);
    const std::string b = brand ? brand->value : "";
    if (b.rfind("3g", 0) == 0)
        return "3GP";
    if (b.rfind("qt", 0) == 0)
        return "MOV";
    return "MP4";
}

// The codec header data of MPEG-4 Visual (an MP4 esds DecoderSpecificInfo,
// Matroska CodecPrivate, the tail of AVI's BITMAPINFOHEADER): the visual
// object sequence, object and layer headers that the frames then lack.
void parseExtradata(std::span<const uint8_t> extradata, Mpeg4VisualParser &parser, RingFeed &feed,
                    StreamReport &report, SyntaxSink &sink)
{
    StreamReport header;
    header.profile = report.profile;
    parser.parse(extradata, 0, feed, header, sink);
    if (report.profile.empty())
        report.profile = header.profile;
    if (report.width == 0) {
        report.width = header.width;
        report.height = header.height;
    }
    for (const ErrorReport &e : header.errors)
        report.error(e.frame, e.bit,
                     "in the codec header data (extradata), bit " + std::to_string(e.bit) + ": " +
                         e.message);
    for (const FrameReport &f : header.frames) {
        FrameReport copy = f;
        copy.index = static_cast<int>(report.frames.size());
        report.frames.push_back(copy);
    }
}

}  // namespace

bool containersSupported() { return true; }

std::string containerLibrary()
{
    const unsigned v = avformat_version();
    return "libavformat " + std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 255) + "." +
           std::to_string(v & 255);
}

std::string probeContainer(std::span<const uint8_t> head)
{
    quietLibrary();
    std::vector<uint8_t> padded(head.size() + AVPROBE_PADDING_SIZE, 0);
    std::memcpy(padded.data(), head.data(), head.size());
    AVProbeData pd{};
    pd.filename = "";
    pd.buf = padded.data();
    pd.buf_size = static_cast<int>(head.size());
    int score = AVPROBE_SCORE_MAX / 2;
    const AVInputFormat *f = av_probe_input_format2(&pd, 1, &score);
    if (!f)
        return {};
    for (const Container &c : kContainers) {
        if (std::strcmp(f->name, c.demuxer) == 0)
            return c.name;
    }
    return {};
}

namespace {

// One container's video stream through the parser of its codec.
class VideoStream {
public:
    VideoStream(const std::string &container, const InputOptions &options, StreamReport &report,
                SyntaxSink &sink)
        : container_(container)
        , report_(report)
        , sink_(sink)
        , feed_(options.ringBytes)
    {
    }

    // Takes stream st; false when its codec is refused (reported).
    bool start(const AVStream &st);
    void packet(const AVPacket &pkt);
    void finish();
    int64_t nextBit() const { return nextBit_; }

private:
    const std::string &container_;
    StreamReport &report_;
    SyntaxSink &sink_;
    RingFeed feed_;
    Codec codec_ = Codec::Other;
    std::string tag_;
    Mpeg4VisualParser mpeg4_;
    H263Parser h263_;
    std::unique_ptr<MsMpeg4v3Parser> msmpeg4_;
    int64_t dataOffset_ = 0;
    int64_t nextBit_ = 0;  // where a packet without a position is put
};

bool VideoStream::start(const AVStream &st)
{
    const AVCodecParameters &par = *st.codecpar;
    tag_ = par.codec_tag ? fourcc(par.codec_tag) : std::string();
    codec_ = codecOf(par.codec_id);
    report_.width = par.width;
    report_.height = par.height;
    if (codec_ == Codec::Other) {
        report_.error(-1, 0,
                      "the video stream is " + otherCodecName(par) +
                          (tag_.empty() ? "" : " (FOURCC " + tag_ + ")") +
                          ", which is not supported: this tool reads MPEG-4 Visual, H.263 and "
                          "Microsoft MPEG-4 v3");
        return false;
    }
    static const char *const kCodecNames[] = {"MPEG-4 Visual", "H.263", "Microsoft MPEG-4 v3"};
    report_.format = std::string(kCodecNames[static_cast<int>(codec_)]) + " in " + container_;
    if (codec_ == Codec::MsMpeg4v3) {
        if (par.width <= 0 || par.height <= 0 || par.width > 4096 || par.height > 4096) {
            report_.error(-1, 0,
                          "picture size " + std::to_string(par.width) + "x" +
                              std::to_string(par.height) + " out of range");
            return false;
        }
        msmpeg4_ = std::make_unique<MsMpeg4v3Parser>(par.width, par.height);
    }
    // Where a packet's data begins, from the position libavformat gives: in
    // Matroska that of the block, whose data follows the track number (an
    // EBML variable-size integer), a 16-bit time code and a flags byte.
    if (container_ == "Matroska") {
        int length = 1;
        while (length < 8 && st.id >= (int64_t{1} << (7 * length)) - 1)
            ++length;
        dataOffset_ = length + 3;
    }
    if (codec_ == Codec::Mpeg4Visual && par.extradata_size > 0)
        parseExtradata({par.extradata, static_cast<std::size_t>(par.extradata_size)}, mpeg4_, feed_,
                       report_, sink_);
    return true;
}

void VideoStream::packet(const AVPacket &pkt)
{
    const std::span<const uint8_t> data(pkt.data, static_cast<std::size_t>(pkt.size));
    const int64_t bit = pkt.pos >= 0 ? (pkt.pos + dataOffset_) * 8 : nextBit_;
    const bool cut = (pkt.flags & AV_PKT_FLAG_CORRUPT) != 0;
    try {
        if (codec_ == Codec::MsMpeg4v3) {
            msmpeg4_->parse(data, bit, cut, feed_, report_, sink_);
        } else if (data.empty()) {
            FrameReport r;  // a dropped frame: the previous picture repeats
            r.index = static_cast<int>(report_.frames.size());
            r.startBit = bit;
            r.type = 'N';
            r.parsed = r.exactEnd = true;
            report_.frames.push_back(r);
        } else if (codec_ == Codec::Mpeg4Visual) {
            mpeg4_.parse(data, bit, feed_, report_, sink_);
        } else {
            h263_.parse(data, bit, feed_, report_, sink_);
        }
    } catch (const ParseError &e) {
        report_.error(static_cast<int>(report_.frames.size()), bit, e.what());
    }
    if (cut && codec_ != Codec::MsMpeg4v3)
        report_.error(static_cast<int>(report_.frames.size()) - 1,
                      bit + static_cast<int64_t>(data.size()) * 8,
                      "the file ends inside this frame's packet");
    nextBit_ = bit + static_cast<int64_t>(data.size()) * 8;
}

void VideoStream::finish()
{
    // The parsers name the codec's variant and profile; the container and
    // its FOURCC go with them.
    if (report_.format.find(" in ") == std::string::npos)
        report_.format += " in " + container_;
    if (!tag_.empty())
        report_.profile += (report_.profile.empty() ? "FOURCC " : ", FOURCC ") + tag_;
    if (codec_ == Codec::Mpeg4Visual && !mpeg4_.sawLayer() && report_.errorCount == 0)
        report_.error(-1, nextBit_,
                      "no video object layer header in the frames or the codec header data");
}

bool isVideo(const AVStream &st)
{
    return st.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           !(st.disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// The demuxer's errors, as errors of the stream.
void reportLibraryLog(StreamReport &report, int64_t bit)
{
    for (const std::string &m : libraryLog().pending)
        report.error(static_cast<int>(report.frames.size()) - 1, bit, "libavformat: " + m);
    libraryLog().pending.clear();
}

}  // namespace

void parseContainer(BufferedInput &in, const std::string &container, const InputOptions &options,
                    StreamReport &report, SyntaxSink &sink)
{
    quietLibrary();
    libraryLog() = LibraryLog{};
    std::string name = container;
    report.format = name;
    const bool seekable = in.source().seekable();
    if (name == "MP4" && !seekable) {
        report.error(-1, 0,
                     "an MP4, MOV or 3GP file cannot be read from a pipe: its index (the 'moov' "
                     "box) may follow the media data, and reading it needs seeking; give the "
                     "file itself");
        report.unreadable = true;
        return;
    }
    IoBridge bridge{&in, false};
    constexpr int kIoBytes = 32 << 10;
    auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBytes));
    if (!buffer)
        fail("out of memory");
    std::unique_ptr<AVIOContext, IoCloser> io(avio_alloc_context(
        buffer, kIoBytes, 0, &bridge, readPacket, nullptr, seekable ? seekPacket : nullptr));
    if (!io) {
        av_free(buffer);
        fail("out of memory");
    }
    io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    AVFormatContext *raw = avformat_alloc_context();
    if (!raw)
        fail("out of memory");
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int opened = avformat_open_input(&raw, "", demuxerOf(container), nullptr);
    if (opened < 0) {
        // avformat_open_input frees the context on failure.
        report.error(-1, in.position() * 8,
                     bridge.readFailed ? in.source().error()
                                       : "cannot read the " + name + " file: " + errorText(opened));
        report.unreadable = bridge.readFailed;
        libraryLog().pending.clear();
        return;
    }
    std::unique_ptr<AVFormatContext, FormatCloser> fmt(raw);
    if (name == "MP4")
        report.format = name = movName(*fmt);
    // The first video stream that is not a cover picture; some containers
    // (FLV) make their streams as their packets come.
    VideoStream stream(name, options, report, sink);
    int video = -1;
    for (unsigned i = 0; i < fmt->nb_streams && video < 0; ++i) {
        if (isVideo(*fmt->streams[i]))
            video = static_cast<int>(i);
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = static_cast<int>(i) == video ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const bool lateStreams = (fmt->ctx_flags & AVFMTCTX_NOHEADER) != 0;
    if (video < 0 && !lateStreams) {
        report.error(-1, 0, "the " + name + " file has no video stream");
        return;
    }
    if (video >= 0 && !stream.start(*fmt->streams[video]))
        return;
    reportLibraryLog(report, 0);

    std::unique_ptr<AVPacket, PacketFreer> pkt(av_packet_alloc());
    if (!pkt)
        fail("out of memory");
    bool refused = false;
    for (;;) {
        const int got = av_read_frame(fmt.get(), pkt.get());
        reportLibraryLog(report, stream.nextBit());
        if (got < 0) {
            if (got != AVERROR_EOF) {
                report.error(static_cast<int>(report.frames.size()) - 1, stream.nextBit(),
                             bridge.readFailed
                                 ? in.source().error()
                                 : "the " + name + " file is damaged: " + errorText(got));
                report.unreadable = bridge.readFailed;
            }
            break;
        }
        if (video < 0 && isVideo(*fmt->streams[pkt->stream_index])) {
            video = pkt->stream_index;
            if (!stream.start(*fmt->streams[video])) {
                refused = true;
                break;
            }
        }
        if (pkt->stream_index == video)
            stream.packet(*pkt);
        av_packet_unref(pkt.get());
    }
    av_packet_unref(pkt.get());
    if (video < 0) {
        report.error(-1, 0, "the " + name + " file has no video stream");
        return;
    }
    if (!refused)
        stream.finish();
}

#endif

}  // namespace inspect
