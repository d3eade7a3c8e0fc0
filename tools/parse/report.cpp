#include "report.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace inspect {

Counts &Counts::operator+=(const Counts &o)
{
    macroblocks += o.macroblocks;
    intraMbs += o.intraMbs;
    interMbs += o.interMbs;
    inter4vMbs += o.inter4vMbs;
    skippedMbs += o.skippedMbs;
    gmcMbs += o.gmcMbs;
    directMbs += o.directMbs;
    quantChanges += o.quantChanges;
    motionVectors += o.motionVectors;
    codedBlocks += o.codedBlocks;
    intraDc += o.intraDc;
    coefficients += o.coefficients;
    escapes += o.escapes;
    for (int i = 0; i < 3; ++i)
        escapesByMode[i] += o.escapesByMode[i];
    dcEscapes += o.dcEscapes;
    mvEscapes += o.mvEscapes;
    packets += o.packets;
    return *this;
}

bool StreamReport::ok() const
{
    if (!errors.empty() || frames.empty())
        return false;
    return std::all_of(frames.begin(), frames.end(),
                       [](const FrameReport &f) { return f.parsed && f.exactEnd; });
}

Counts StreamReport::totals() const
{
    Counts c;
    for (const FrameReport &f : frames)
        c += f.counts;
    return c;
}

void StreamReport::error(int frame, int64_t bit, std::string message)
{
    errors.push_back({frame, bit, std::move(message)});
}

namespace {

struct BitStats {
    int64_t min = 0, max = 0, total = 0;
    double avg = 0;
};

BitStats bitStats(const StreamReport &r)
{
    BitStats s;
    bool first = true;
    for (const FrameReport &f : r.frames) {
        s.min = first ? f.bits : std::min(s.min, f.bits);
        s.max = first ? f.bits : std::max(s.max, f.bits);
        s.total += f.bits;
        first = false;
    }
    if (!r.frames.empty())
        s.avg = static_cast<double>(s.total) / static_cast<double>(r.frames.size());
    return s;
}

std::string typeString(const StreamReport &r)
{
    std::string s;
    for (const FrameReport &f : r.frames)
        s += f.type;
    return s;
}

std::map<char, int> typeCounts(const StreamReport &r)
{
    std::map<char, int> m;
    for (const FrameReport &f : r.frames)
        ++m[f.type];
    return m;
}

int exactFrames(const StreamReport &r)
{
    return static_cast<int>(
        std::count_if(r.frames.begin(), r.frames.end(),
                      [](const FrameReport &f) { return f.parsed && f.exactEnd; }));
}

std::string jsonString(const std::string &s)
{
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            o += buf;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

void jsonCounts(std::ostream &os, const Counts &c)
{
    os << "\"macroblocks\": {\"total\": " << c.macroblocks << ", \"intra\": " << c.intraMbs
       << ", \"inter\": " << c.interMbs << ", \"inter4v\": " << c.inter4vMbs
       << ", \"skipped\": " << c.skippedMbs << ", \"gmc\": " << c.gmcMbs
       << ", \"direct\": " << c.directMbs << "}"
       << ", \"quant_changes\": " << c.quantChanges << ", \"motion_vectors\": " << c.motionVectors
       << ", \"coded_blocks\": " << c.codedBlocks << ", \"intra_dc\": " << c.intraDc
       << ", \"coefficients\": " << c.coefficients << ", \"escapes\": {\"total\": " << c.escapes
       << ", \"mode1\": " << c.escapesByMode[0] << ", \"mode2\": " << c.escapesByMode[1]
       << ", \"mode3\": " << c.escapesByMode[2] << "}, \"dc_escapes\": " << c.dcEscapes
       << ", \"mv_escapes\": " << c.mvEscapes << ", \"packets\": " << c.packets;
}

std::string frameLine(const FrameReport &f)
{
    char buf[256];
    const Counts &c = f.counts;
    std::snprintf(buf, sizeof buf,
                  "frame %3d %c bit %8lld bits %7lld q %2d mb %4lld (intra %lld inter %lld 4v %lld "
                  "skip %lld gmc %lld direct %lld) blocks %4lld coefs %5lld esc %3lld %s",
                  f.index, f.type, static_cast<long long>(f.startBit),
                  static_cast<long long>(f.bits), f.quant, static_cast<long long>(c.macroblocks),
                  static_cast<long long>(c.intraMbs), static_cast<long long>(c.interMbs),
                  static_cast<long long>(c.inter4vMbs), static_cast<long long>(c.skippedMbs),
                  static_cast<long long>(c.gmcMbs), static_cast<long long>(c.directMbs),
                  static_cast<long long>(c.codedBlocks), static_cast<long long>(c.coefficients),
                  static_cast<long long>(c.escapes),
                  !f.parsed    ? "FAILED"
                  : f.exactEnd ? "exact"
                               : "NOT EXACT");
    return buf;
}

}  // namespace

void printSummary(std::ostream &os, const StreamReport &r, bool perFrame)
{
    const Counts c = r.totals();
    const BitStats b = bitStats(r);
    os << "file:          " << r.file << "\n";
    os << "format:        " << (r.format.empty() ? "unknown" : r.format);
    if (!r.profile.empty())
        os << " (" << r.profile << ")";
    os << "\n";
    os << "picture:       " << r.width << "x" << r.height << "\n";
    os << "frames:        " << r.frames.size();
    const auto types = typeCounts(r);
    if (!types.empty()) {
        os << " (";
        bool first = true;
        for (const auto &[t, n] : types) {
            os << (first ? "" : ", ") << t << " " << n;
            first = false;
        }
        os << ")";
    }
    os << " " << typeString(r) << "\n";
    os << "macroblocks:   " << c.macroblocks << " (intra " << c.intraMbs << ", inter " << c.interMbs
       << ", inter4v " << c.inter4vMbs << ", skipped " << c.skippedMbs << ", gmc " << c.gmcMbs
       << ", direct " << c.directMbs << "), quantiser changes " << c.quantChanges
       << ", motion vectors " << c.motionVectors << "\n";
    os << "coded blocks:  " << c.codedBlocks << ", intra DC " << c.intraDc << "\n";
    os << "coefficients:  " << c.coefficients << ", escapes " << c.escapes << " (mode 1 "
       << c.escapesByMode[0] << ", mode 2 " << c.escapesByMode[1] << ", mode 3 "
       << c.escapesByMode[2] << "), escaped DC " << c.dcEscapes << ", escaped vectors "
       << c.mvEscapes << "\n";
    os << "packets:       " << c.packets << " (video packets, GOB or slice headers)\n";
    char buf[128];
    std::snprintf(buf, sizeof buf, "min %lld, avg %.1f, max %lld, total %lld",
                  static_cast<long long>(b.min), b.avg, static_cast<long long>(b.max),
                  static_cast<long long>(b.total));
    os << "bits/frame:    " << buf << "\n";
    os << "exact ends:    " << exactFrames(r) << " of " << r.frames.size() << "\n";
    if (perFrame) {
        for (const FrameReport &f : r.frames)
            os << frameLine(f) << "\n";
    }
    os << "result:        " << (r.ok() ? "ok" : "FAILED") << "\n";
}

void printJson(std::ostream &os, const StreamReport &r, bool perFrame)
{
    const Counts c = r.totals();
    const BitStats b = bitStats(r);
    os << "{\"file\": " << jsonString(r.file) << ", \"format\": " << jsonString(r.format)
       << ", \"profile\": " << jsonString(r.profile) << ", \"width\": " << r.width
       << ", \"height\": " << r.height << ",\n \"frames\": {\"total\": " << r.frames.size();
    for (const auto &[t, n] : typeCounts(r))
        os << ", \"" << t << "\": " << n;
    os << "}, \"types\": " << jsonString(typeString(r)) << ",\n ";
    jsonCounts(os, c);
    char avg[32];
    std::snprintf(avg, sizeof avg, "%.1f", b.avg);
    os << ",\n \"bits_per_frame\": {\"min\": " << b.min << ", \"avg\": " << avg
       << ", \"max\": " << b.max << ", \"total\": " << b.total << "}"
       << ", \"exact_frames\": " << exactFrames(r)
       << ", \"all_frames_exact\": " << (r.ok() ? "true" : "false") << ",\n \"errors\": [";
    for (std::size_t i = 0; i < r.errors.size(); ++i) {
        const ErrorReport &e = r.errors[i];
        os << (i ? ", " : "") << "{\"frame\": " << e.frame << ", \"bit\": " << e.bit
           << ", \"message\": " << jsonString(e.message) << "}";
    }
    os << "]";
    if (perFrame) {
        os << ",\n \"frame_list\": [";
        for (std::size_t i = 0; i < r.frames.size(); ++i) {
            const FrameReport &f = r.frames[i];
            os << (i ? ",\n  " : "\n  ") << "{\"index\": " << f.index << ", \"type\": \"" << f.type
               << "\", \"start_bit\": " << f.startBit << ", \"bits\": " << f.bits
               << ", \"quant\": " << f.quant << ", \"parsed\": " << (f.parsed ? "true" : "false")
               << ", \"exact_end\": " << (f.exactEnd ? "true" : "false") << ", ";
            jsonCounts(os, f.counts);
            os << "}";
        }
        os << "]";
    }
    os << "}\n";
}

void printErrors(std::ostream &os, const StreamReport &r)
{
    for (const ErrorReport &e : r.errors) {
        os << "zrmp4-inspect: " << r.file << ": ";
        if (e.frame >= 0)
            os << "frame " << e.frame << ", ";
        else
            os << "no frame, ";
        os << "bit " << e.bit << " (byte " << e.bit / 8 << "): " << e.message << "\n";
    }
}

}  // namespace inspect
