// ITU-T H.263 elementary streams: picture and GOB headers, and the
// macroblock layer of baseline pictures and of H.263+ pictures with advanced
// prediction (Annex F), unrestricted motion vectors (Annex D), advanced intra
// coding (Annex I), deblocking (Annex J), slices (Annex K) and modified
// quantization (Annex T).
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "bit_source.h"
#include "coefficients.h"
#include "parsers.h"
#include "tool_tables.h"
#include "vlc.h"

namespace inspect {

namespace {

constexpr uint32_t kPsc = 0x20;  // 22 bits: 0000 0000 0000 0000 1000 00
constexpr uint32_t kEos = 0x3F;  // 22 bits: GBSC with GN 31
// Width and height indexed by the source format code, so 2 gives 176x144. Codes 0, 6 and 7 must be
// dealt with before indexing.
constexpr int kFormatSizes[6][2] = {{0, 0},     {128, 96},  {176, 144},
                                    {352, 288}, {704, 576}, {1408, 1152}};

// Options and size of one picture, filled by pictureHeader and read by everything below it. The
// defaults describe a picture with no optional mode.
struct Picture {
    char type = 'I';
    bool plus = false;
    int width = 0, height = 0;
    // When set, each picture, GOB and slice header carries two more bits.
    bool cpm = false;
    bool umv = false;      // Annex D, H.263 (1996) form: MVD codes unchanged
    bool umvPlus = false;  // Annex D in PLUSPTYPE: its own MVD codes
    bool ap = false;       // Annex F
    bool aic = false;      // Annex I
    bool df = false;       // Annex J
    bool mq = false;       // Annex T
    bool ss = false;       // Annex K, slices in scan order
    // Kept with the options because the extra ETR bits then appear in each such picture, also in
    // those without UFEP.
    bool customPcf = false;
    int quant = 0;
};

// What PLUSPTYPE pictures without UFEP keep from the last picture with it.
struct PlusState {
    // Turns true with the first complete set of options and stays so; until then a picture that
    // relies on them is refused.
    bool valid = false;
    Picture pic;
};

// Reads everything up to the first macroblock or slice field. A format code of 7 selects the
// PLUSPTYPE form; the others use the baseline form, which leaves the stored PLUSPTYPE options
// untouched.
void pictureHeader(BitSource &bs, Picture &pic, PlusState &plus)
{
    if (bs.get(22, "picture start code") != kPsc)
        fail("no picture start code");
    bs.skip(8, "TR");
    bs.marker("PTYPE bit 1");
    if (bs.get1("PTYPE bit 2") != 0)
        fail("PTYPE bit 2 is not 0");
    bs.skip(3, "split screen, document camera, freeze picture release");
    const int format = static_cast<int>(bs.get(3, "source format"));
    if (format == 0 || format == 6)
        fail("forbidden or reserved source format " + std::to_string(format));
    if (format != 7) {
        // Clears options left over from an earlier PLUSPTYPE picture, which would change how the
        // macroblocks are read.
        pic = Picture{};
        pic.width = kFormatSizes[format][0];
        pic.height = kFormatSizes[format][1];
        pic.type = bs.get1("picture coding type") ? 'P' : 'I';
        // Serves the list of annexes only; the vector codes are chosen by umvPlus.
        pic.umv = bs.get1("unrestricted motion vector mode") != 0;
        if (bs.get1("syntax-based arithmetic coding mode"))
            fail("syntax-based arithmetic coding (Annex E) is not supported");
        pic.ap = bs.get1("advanced prediction mode") != 0;
        if (bs.get1("PB-frames mode"))
            fail("PB-frames (Annex G) are not supported");
        // Here the quantiser precedes CPM, whereas the PLUSPTYPE form has CPM much earlier.
        pic.quant = static_cast<int>(bs.get(5, "PQUANT"));
        pic.cpm = bs.get1("CPM") != 0;
        if (pic.cpm)
            bs.skip(2, "PSBI");
    } else {
        // 1 means that the full options follow, 0 that the stored ones still apply.
        const uint32_t ufep = bs.get(3, "UFEP");
        if (ufep == 1) {
            // Collected in a local and stored only after the last check, so a refused option set
            // leaves the previous one in force.
            Picture p;
            p.plus = true;
            const int source = static_cast<int>(bs.get(3, "OPPTYPE source format"));
            if (source == 0 || source == 7)
                fail("forbidden or reserved source format " + std::to_string(source));
            if (source != 6) {
                p.width = kFormatSizes[source][0];
                p.height = kFormatSizes[source][1];
            }
            p.customPcf = bs.get1("custom PCF") != 0;
            p.umvPlus = bs.get1("unrestricted motion vector mode") != 0;
            if (bs.get1("syntax-based arithmetic coding mode"))
                fail("syntax-based arithmetic coding (Annex E) is not supported");
            p.ap = bs.get1("advanced prediction mode") != 0;
            p.aic = bs.get1("advanced intra coding mode") != 0;
            p.df = bs.get1("deblocking filter mode") != 0;
            p.ss = bs.get1("slice structured mode") != 0;
            if (bs.get1("reference picture selection mode"))
                fail("reference picture selection (Annex N) is not supported");
            if (bs.get1("independent segment decoding mode"))
                fail("independent segment decoding (Annex R) is not supported");
            if (bs.get1("alternative inter VLC mode"))
                fail("alternative inter VLC (Annex S) is not supported");
            p.mq = bs.get1("modified quantization mode") != 0;
            bs.marker("OPPTYPE bit 15");
            if (bs.get(3, "OPPTYPE reserved bits") != 0)
                fail("OPPTYPE reserved bits are not 0");
            plus.pic = p;
            // Format 6 announces a custom size that is sent only after the picture type fields; -1
            // marks it as still to be read.
            plus.pic.width = source == 6 ? -1 : p.width;
            plus.valid = true;
        } else if (ufep != 0) {
            fail("reserved UFEP value " + std::to_string(ufep));
        } else if (!plus.valid) {
            fail("PLUSPTYPE without UFEP before any picture that set the options");
        }
        const int width = plus.pic.width, height = plus.pic.height;
        // Starts from the stored options; type, CPM and quantiser are then read anew for each
        // picture.
        pic = plus.pic;
        const uint32_t type = bs.get(3, "MPPTYPE picture type");
        if (type > 1)
            fail("picture type " + std::to_string(type) + " (B, EI, EP or PB) is not supported");
        pic.type = type ? 'P' : 'I';
        if (bs.get1("reference picture resampling"))
            fail("reference picture resampling (Annex P) is not supported");
        if (bs.get1("reduced-resolution update"))
            fail("reduced-resolution update (Annex Q) is not supported");
        bs.skip(1, "rounding type");
        if (bs.get(2, "MPPTYPE reserved bits") != 0)
            fail("MPPTYPE reserved bits are not 0");
        bs.marker("MPPTYPE bit 9");
        pic.cpm = bs.get1("CPM") != 0;
        if (pic.cpm)
            bs.skip(2, "PSBI");
        if (ufep == 1 && width < 0) {
            const uint32_t par = bs.get(4, "pixel aspect ratio code");
            // Sent in units of 4, less one for the width: 43 gives 176. The height has no such
            // offset, so 36 gives 144 and 0 has to be refused.
            pic.width = (static_cast<int>(bs.get(9, "picture width indication")) + 1) * 4;
            bs.marker("in CPFMT");
            pic.height = static_cast<int>(bs.get(9, "picture height indication")) * 4;
            if (pic.height == 0)
                fail("picture height 0");
            // This code announces an explicit ratio of two 8-bit numbers.
            if (par == 15)
                bs.skip(16, "EPAR");
            // Replaces the -1 so that later pictures without UFEP inherit the real size.
            plus.pic.width = pic.width;
            plus.pic.height = pic.height;
        } else if (ufep == 0) {
            pic.width = width;
            pic.height = height;
        }
        // The clock definition comes only with the options, while the extra time bits come with
        // each picture that uses a custom clock.
        if (pic.customPcf) {
            if (ufep == 1)
                bs.skip(8, "CPCFC");
            bs.skip(2, "ETR");
        }
        if (ufep == 1 && pic.umvPlus) {
            // The field is either '1' or '01', so a leading 0 has one more bit behind it.
            if (bs.get1("UUI") == 0)
                bs.skip(1, "UUI");
        }
        // Both bits must be 0, as the macroblock loop expects slices in scan order.
        if (ufep == 1 && pic.ss && bs.get(2, "SSS") != 0)
            fail("rectangular or arbitrarily ordered slices are not supported");
        pic.quant = static_cast<int>(bs.get(5, "PQUANT"));
    }
    // The quantiser runs from 1 to 31 in both header forms.
    if (pic.quant == 0)
        fail("PQUANT is 0");
    // Each 1 bit announces one more byte and a 0 ends the list; 256 bytes pass, and another one
    // fails.
    for (int i = 0; bs.get1("PEI"); ++i) {
        if (i >= 256)
            fail("more than 256 PSUPP bytes");
        bs.skip(8, "PSUPP");
    }
}

// Annex D's motion vector difference in PLUSPTYPE pictures: '1' for 0,
// otherwise a code that grows two bits at a time.
int umvPlusDifference(BitSource &bs)
{
    if (bs.get1("MVD"))
        return 0;
    // Starts with an implied leading 1, and the last bit read is the sign. '000' gives code 2 and
    // thus +1, '010' gives 3 and -1, and '01110' gives 7 and -3.
    int code = 2 + static_cast<int>(bs.get1("MVD"));
    for (int i = 0; bs.get1("MVD"); ++i) {
        // Allows 13 further bits, so code has at most 15 bits and cannot overflow.
        if (i >= 13)
            fail("MVD longer than its largest value");
        code = code * 2 + static_cast<int>(bs.get1("MVD"));
    }
    return (code & 1) ? -(code >> 1) : (code >> 1);
}

// Reads the horizontal and vertical differences of one vector. Baseline values are discarded, as
// only the syntax is checked and no vector is rebuilt.
void motionVector(BitSource &bs, const Picture &pic, Counts &c)
{
    if (pic.umvPlus) {
        const int dx = umvPlusDifference(bs);
        const int dy = umvPlusDifference(bs);
        // A '1' that keeps the two codes '000000' from starting a start code.
        if (dx == 1 && dy == 1)
            bs.marker("after MVD pair 1, 1");
    } else {
        decodeMotionCode(bs);
        decodeMotionCode(bs);
    }
    // Counts vectors, not components, so two codes add one.
    ++c.motionVectors;
}

// Parses one macroblock in bitstream order and adds to the counts. qp is both input and output: a
// change made here holds for the following macroblocks until another change or header.
void macroblock(BitSource &bs, const Picture &pic, int &qp, Counts &c)
{
    int mcbpc = kMcbpcStuffing;
    // Stuffing codes are consumed without counting as macroblocks, and in a P picture each new
    // attempt reads COD again.
    while (mcbpc == kMcbpcStuffing) {
        if (pic.type == 'P' && bs.get1("COD")) {
            // A skipped macroblock has no further bits and leaves qp as it was.
            ++c.macroblocks;
            ++c.skippedMbs;
            return;
        }
        mcbpc = (pic.type == 'I' ? mcbpcIntraTable() : mcbpcInterTable()).decode(bs);
    }
    ++c.macroblocks;
    // The code packs the type above two chroma bits, so 13 means type 3 with chroma pattern 01.
    const int type = mcbpc / 4;
    const int cbpc = mcbpc % 4;
    const bool intra = type == kIntra || type == kIntraQ;
    const bool four = type == kInter4V || type == kInter4VQ;
    // Either mode permits four vectors.
    if (four && !(pic.ap || pic.df))
        fail("INTER4V macroblock without advanced prediction or deblocking mode");
    if (type == kInter4VQ && !pic.plus)
        fail("INTER4V+Q macroblock outside an H.263+ picture");
    if (intra && pic.aic) {
        // The mode is '0' or a two-bit code beginning with 1.
        if (bs.get1("INTRA_MODE"))
            bs.skip(1, "INTRA_MODE");
    }
    // Four luma bits above two chroma bits: luma 1010 with chroma 01 gives 101001, that is 41. The
    // block loop tests them from the top bit down.
    const int cbp = (decodeCbpy(bs, intra) << 2) | cbpc;
    if (type == kInterQ || type == kIntraQ || type == kInter4VQ) {
        if (pic.mq) {
            // A 1 is followed by one bit that selects a change depending on the current quantiser;
            // a 0 is followed by the new quantiser in five bits. qp indexes the table, so it has
            // to be valid on entry.
            if (bs.get1("DQUANT"))
                qp += mp4_gNewTAB_DQUANT_MQ[qp][bs.get1("DQUANT")];
            else
                qp = static_cast<int>(bs.get(5, "DQUANT quantiser"));
            if (qp == 0)
                fail("DQUANT sets quantiser 0");
        } else {
            // A sum outside the range is brought to its nearer end, so 33 becomes 31.
            qp = std::clamp(qp + mp4_DQtab[bs.get(2, "DQUANT")], 1, 31);
        }
        ++c.quantChanges;
    }
    if (intra) {
        ++c.intraMbs;
    } else {
        ++(four ? c.inter4vMbs : c.interMbs);
        for (int i = 0; i < (four ? 4 : 1); ++i)
            motionVector(bs, pic, c);
    }
    for (int b = 0; b < 6; ++b) {
        const bool coded = (cbp & (32 >> b)) != 0;
        // Without advanced intra coding the DC is sent even for blocks whose pattern bit is 0, so
        // it must be read before the test that skips them.
        if (intra && !pic.aic) {
            const uint32_t dc = bs.get(8, "INTRADC");
            // The mask catches both forbidden values, 0 and 128, in one comparison.
            if ((dc & 0x7F) == 0)
                fail("INTRADC value " + std::to_string(dc) + " is forbidden");
            ++c.intraDc;
        }
        if (!coded)
            continue;
        ++c.codedBlocks;
        // With advanced intra coding the DC is part of the coded events, so they start at
        // coefficient 0; otherwise an intra block starts at 1 because its DC has been read.
        if (intra && pic.aic)
            decodeBlockEvents(bs, BlockCoding::H263Advanced, 0, pic.mq, c);
        else
            decodeBlockEvents(bs, BlockCoding::H263, intra ? 1 : 0, pic.mq, c);
    }
}

// A GOB header at the current position, after optional zero stuffing to
// the byte boundary.
bool atGobHeader(BitSource &bs)
{
    // Only looks ahead and consumes nothing. The 17 bits of the code are sixteen zeros and a one,
    // hence the value 1.
    if (bs.show(17) == 1)
        return true;
    // At bit 3 of a byte this is 5, on a boundary 0. Comparing the stuffing and the code together
    // with 1 also proves that the stuffing is zero.
    const int align = static_cast<int>((8 - bs.pos() % 8) % 8);
    return align > 0 && bs.show(align + 17) == 1;
}

// Expects atGobHeader to have just returned true, and consumes any stuffing before the code.
void gobHeader(BitSource &bs, const Picture &pic, int gob, int &qp)
{
    if (bs.show(17) != 1)
        Mp4Bytealign(bs.reader());
    bs.skip(17, "GBSC");
    const int gn = static_cast<int>(bs.get(5, "GN"));
    // GOBs must arrive in order; the expected number comes from the macroblock row.
    if (gn != gob)
        fail("GOB header numbers GOB " + std::to_string(gn) + ", expected " + std::to_string(gob));
    if (pic.cpm)
        bs.skip(2, "GSBI");
    bs.skip(2, "GFID");
    // Replaces whatever quantiser the macroblocks before the header had left.
    qp = static_cast<int>(bs.get(5, "GQUANT"));
    if (qp == 0)
        fail("GQUANT is 0");
}

// Width of the MBA field of Annex K: that of the first picture-size row
// whose largest macroblock address is not below the picture's.
int mbaBits(int mbCount)
{
    for (std::size_t i = 0; i < std::size(mp4_mba_numMBs); ++i) {
        // Addresses start at 0, so a 176x144 picture with 99 macroblocks looks for the first row
        // that reaches 98.
        if (mp4_mba_numMBs[i] >= mbCount - 1)
            return mp4_mba_fieldWidth[i];
    }
    fail("picture has more macroblocks than any MBA field can address");
}

// A slice header (Annex K) before macroblock mb; the slice start code is
// the GOB start code.
void sliceHeader(BitSource &bs, const Picture &pic, int mb, int mbCount, int &qp)
{
    if (bs.show(17) != 1)
        Mp4Bytealign(bs.reader());
    bs.skip(17, "SSC");
    if (pic.cpm)
        bs.skip(2, "SSBI");
    bs.marker("SEPB1");
    const int mba = static_cast<int>(bs.get(mbaBits(mbCount), "MBA"));
    // A slice has to begin at exactly the next macroblock, so gaps, repeats and reordering are
    // refused.
    if (mba != mb)
        fail("slice starts at macroblock " + std::to_string(mba) + ", expected " +
             std::to_string(mb));
    if (mbCount > 1583)
        bs.marker("SEPB2");
    qp = static_cast<int>(bs.get(5, "SQUANT"));
    if (qp == 0)
        fail("SQUANT is 0");
    bs.marker("SEPB3");
    bs.skip(2, "GFID");
}

// Zero stuffing to the byte boundary, then the next picture start code, the
// end-of-sequence code or the end of the data.
int64_t pictureEnd(BitSource &bs)
{
    const int align = static_cast<int>((8 - bs.pos() % 8) % 8);
    if (align > 0 && bs.show(align) != 0)
        fail("stuffing after the last macroblock is not zero");
    // The returned end excludes the next start code, which is left unread for the caller to find.
    const int64_t end = bs.pos() + align;
    if (end > bs.endBits())
        fail("data ends inside the stuffing after the last macroblock");
    Mp4Bytealign(bs.reader());
    // At the end of the data no further code is needed; elsewhere something other than a start or
    // end code means that the macroblocks were misread or data is left over.
    if (end != bs.endBits()) {
        const uint32_t next = bs.show(22);
        if (next != kPsc && next != kEos) {
            char buf[96];
            std::snprintf(buf, sizeof buf,
                          "picture goes on past its last macroblock (0x%06x follows)", next);
            fail(buf);
        }
    }
    return end;
}

// Parses the header, checks the size against the stream and then reads all macroblocks. Failures
// leave by exception, with f holding what was gathered up to then.
void picture(BitSource &bs, Picture &pic, PlusState &plus, FrameReport &f, StreamReport &report)
{
    pictureHeader(bs, pic, plus);
    f.type = pic.type;
    f.quant = pic.quant;
    // Also stops a custom size still stored as -1, since -1 % 16 is not 0, before macroblock
    // counts are derived from it.
    if (pic.width % 16 || pic.height % 16 || pic.width > 2048 || pic.height > 1152)
        fail("picture size " + std::to_string(pic.width) + "x" + std::to_string(pic.height) +
             " is not a whole number of macroblocks within 2048x1152");
    // A width of 0 means that no size is set yet; the first accepted picture fixes it for the
    // whole stream.
    if (report.width == 0) {
        report.width = pic.width;
        report.height = pic.height;
    } else if (report.width != pic.width || report.height != pic.height) {
        fail("picture size changes within the stream");
    }
    std::string annexes;
    for (const auto &[on, name] : {std::pair{pic.umv || pic.umvPlus, "D"},
                                   {pic.ap, "F"},
                                   {pic.aic, "I"},
                                   {pic.df, "J"},
                                   {pic.ss, "K"},
                                   {pic.mq, "T"}}) {
        if (on)
            annexes += std::string(annexes.empty() ? "" : ", ") + name;
    }
    if (pic.plus)
        report.format = "H.263+";
    // A picture without annexes leaves the list of an earlier one in place.
    if (!annexes.empty())
        report.profile = "annexes " + annexes;

    const int mbW = pic.width / 16, mbH = pic.height / 16;
    // Gives 9 GOBs for a height of 144, and 18 for both 576 (36 rows in pairs) and 1152 (72 rows
    // in fours).
    const int rowsPerGob = pic.height <= 400 ? 1 : pic.height <= 800 ? 2 : 4;
    int qp = pic.quant;
    if (pic.ss) {
        // The picture's first slice: its address follows the header.
        bs.marker("SEPB1");
        // The first slice has no start code or quantiser of its own, so it goes on with the
        // picture's.
        if (bs.get(mbaBits(mbW * mbH), "MBA") != 0)
            fail("first slice does not start at macroblock 0");
        bs.marker("SEPB2");
        for (int mb = 0; mb < mbW * mbH; ++mb) {
            // Looks for a header before each macroblock, because a slice may end after any of
            // them; without one the current slice continues.
            if (mb > 0 && atGobHeader(bs)) {
                sliceHeader(bs, pic, mb, mbW * mbH, qp);
                ++f.counts.packets;
            }
            // Rethrows with the macroblock number, which the lower functions do not know.
            try {
                macroblock(bs, pic, qp, f.counts);
            } catch (const ParseError &e) {
                fail("macroblock " + std::to_string(mb) + ": " + e.what());
            }
        }
        // Says that the macroblocks were read to the last one; whether the picture also ends
        // properly is settled afterwards by pictureEnd.
        f.parsed = true;
        return;
    }
    for (int row = 0; row < mbH; ++row) {
        // GOB 0 is covered by the picture header, and the headers of later GOBs are optional. With
        // two rows per GOB, row 4 starts GOB 2.
        if (row > 0 && row % rowsPerGob == 0 && atGobHeader(bs)) {
            gobHeader(bs, pic, row / rowsPerGob, qp);
            ++f.counts.packets;
        }
        for (int x = 0; x < mbW; ++x) {
            try {
                macroblock(bs, pic, qp, f.counts);
            } catch (const ParseError &e) {
                fail("macroblock " + std::to_string(row * mbW + x) + ": " + e.what());
            }
        }
    }
    f.parsed = true;
}

// Moves to the next byte-aligned picture start code; false at the end.
bool seekPicture(BitSource &bs)
{
    // Start codes are searched at byte boundaries only. On success the position is left before the
    // code, for pictureHeader to read it.
    if (!bs.byteAligned())
        Mp4Bytealign(bs.reader());
    // Stops once fewer than four bytes remain, so the look-ahead of 22 bits stays inside the data.
    while (bs.bitsLeft() >= 32) {
        if (bs.show(22) == kPsc)
            return true;
        Mp4Flushbits(bs.reader(), 8);
    }
    return false;
}

}  // namespace

// Lives as long as the parser, so PLUSPTYPE options carry over from one parse() call to the next.
struct H263Parser::State {
    Picture pic;
    PlusState plus;
};

H263Parser::H263Parser()
    : state_(std::make_unique<State>())
{
}
// Defined here because unique_ptr can delete State only where its type is complete.
H263Parser::~H263Parser() = default;

void H263Parser::parse(std::span<const uint8_t> data, int64_t bitBase, RingFeed &feed,
                       StreamReport &report, [[maybe_unused]] SyntaxSink &sink)
{
    // A format already set by the caller or by an earlier call is kept.
    if (report.format.empty())
        report.format = "H.263";
    BitSource bs(feed, data, bitBase);
    // Each pass consumes at least a picture start code.
    while (seekPicture(bs)) {
        FrameReport f;
        f.index = static_cast<int>(report.frames.size());
        // bitBase shifts positions within data to positions in the whole file.
        f.startBit = bitBase + bs.pos();
        try {
            picture(bs, state_->pic, state_->plus, f, report);
            f.bits = bitBase + pictureEnd(bs) - f.startBit;
            f.exactEnd = true;
        } catch (const ParseError &e) {
            // The error is stored with the index this frame is about to get, and parsing goes on
            // with the next picture.
            report.error(f.index, bitBase + bs.pos(), frameError(bs, e));
            Mp4Flushbits(bs.reader(), 1);
            seekPicture(bs);
            // A damaged picture is given all bits up to where the search stopped, whether at a
            // start code or near the end.
            f.bits = bitBase + bs.pos() - f.startBit;
        }
        // Pushed after success and failure alike, which keeps the frame indexes in the errors
        // correct.
        report.frames.push_back(f);
        // An end-of-sequence code right after a picture ends the parse, even if more data follows.
        if (bs.bitsLeft() >= 22 && bs.show(22) == kEos)
            break;
    }
}

// For a whole stream in one piece: positions count from 0 and no options are carried in or out.
void parseH263(std::span<const uint8_t> data, RingFeed &feed, StreamReport &report,
               SyntaxSink &sink)
{
    H263Parser parser;
    parser.parse(data, 0, feed, report, sink);
}

}  // namespace inspect
