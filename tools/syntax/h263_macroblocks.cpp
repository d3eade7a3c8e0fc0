// SPDX-License-Identifier: BSD-2-Clause
// The H.263 macroblock layer parsed to the last bit: baseline I and P
// pictures, and H.263+ pictures with unrestricted vectors (Annex D),
// advanced prediction (Annex F), advanced intra coding (Annex I),
// deblocking (Annex J), slices (Annex K), alternative inter VLC (Annex S) and
// modified quantization (Annex T).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "syntax/coefficients.h"
#include "syntax/h263_syntax.h"
#include "syntax/look_ahead.h"
#include "syntax/tool_tables.h"
#include "syntax/vlc.h"

namespace inspect::h263 {

namespace {

// The parts of a macroblock's header and vectors from a look-ahead word,
// from its bit used on, consuming nothing. ok() says they were read whole
// from the word and met no fault nor departure: a reader of the parts
// reports those (a departure where it read the element, which is where
// strict parsing stops).
class LookAhead : public HeaderLookAhead {
public:
    using HeaderLookAhead::HeaderLookAhead;
    int64_t pos() const { return used_; }
    uint32_t peek(int n) const { return rest() >> (32 - n); }
    void skip(int n, const char * /*what*/) { used_ += n; }
    void trace(int64_t /*at*/, const char * /*what*/, uint32_t /*value*/) {}
    void marker(const char * /*what*/)
    {
        if (!field(1, nullptr))
            ok_ = false;
    }
    template <class Message>
    void fail(Message && /*what*/)
    {
        ok_ = false;
    }
    void depart(DepartureKind /*kind*/, int64_t /*at*/) { ok_ = false; }
};

// The same parts read one at a time, each checked against the data's end
// and traced.
class CheckedParts {
public:
    explicit CheckedParts(BitSource &bs)
        : bs_(bs)
    {
    }
    int64_t pos() const { return bs_.pos(); }
    uint32_t peek(int n) { return bs_.show(n); }
    uint32_t field(int n, const char *what) { return n == 1 ? bs_.get1(what) : bs_.get(n, what); }
    void skip(int n, const char *what) { bs_.skip(n, what); }
    void trace(int64_t at, const char *what, uint32_t value) { bs_.trace(at, what, value, 0); }
    void marker(const char *what) { bs_.marker(what); }
    int code(const CodeTable &t) { return t.decode(bs_); }
    int cbpy(bool intra) { return decodeCbpy(bs_, intra); }
    int motionCode() { return decodeMotionCode(bs_); }
    // what: the message, or what makes it.
    template <class Message>
    [[noreturn]] void fail(Message &&what)
    {
        if constexpr (std::is_invocable_v<Message>)
            inspect::fail(what());
        else
            inspect::fail(what);
    }
    void depart(DepartureKind kind, int64_t at) { bs_.depart(kind, at); }
    static constexpr bool ok() { return true; }

private:
    BitSource &bs_;
};

// A look-ahead word of a macroblock's header and vectors.
using Window = LookAheadWindow;

// Annex D's motion vector difference in PLUSPTYPE pictures: '1' for 0,
// otherwise a code that grows two bits at a time.
template <class Parts>
int umvPlusDifference(Parts &p)
{
    if (p.field(1, "MVD"))
        return 0;
    int code = 2 + static_cast<int>(p.field(1, "MVD"));
    for (int i = 0; p.field(1, "MVD"); ++i) {
        if (i >= 13) {
            p.fail("MVD longer than its largest value");
            return 0;
        }
        code = code * 2 + static_cast<int>(p.field(1, "MVD"));
    }
    return (code & 1) ? -(code >> 1) : (code >> 1);
}

template <class Parts>
void motionVector(Parts &p, const Picture &pic, int mvd[2])
{
    if (pic.umvPlus) {
        mvd[0] = umvPlusDifference(p);
        mvd[1] = umvPlusDifference(p);
        // A '1' that keeps the two codes '000000' from starting a start code.
        if (mvd[0] == 1 && mvd[1] == 1)
            p.marker("MVD.stuffing");
    } else {
        mvd[0] = p.motionCode();
        mvd[1] = p.motionCode();
    }
}

// What a macroblock's header sets, as Macroblock names it, and the
// quantiser after it: a look-ahead's attempt changes a copy, which a failed
// one leaves behind.
struct Header {
    explicit Header(int quant)
        : qp(quant)
    {
    }
    bool coded = true;
    MbKind kind = MbKind::Intra;
    int cbpc = 0, cbpy = 0;
    int dquantLength = 0, dquantCode = 0;
    IntraMode intraMode = IntraMode::None;
    int qp;  // the running quantiser

    bool intra() const { return kind == MbKind::Intra || kind == MbKind::IntraQ; }
    void put(Macroblock &mb) const
    {
        mb.coded = coded;
        mb.quant = qp;
        if (!coded)
            return;
        mb.kind = kind;
        mb.cbpc = cbpc;
        mb.cbpy = cbpy;
        mb.cbp = (cbpy << 2) | cbpc;
        mb.dquantLength = dquantLength;
        mb.dquantCode = dquantCode;
        mb.intraMode = intraMode;
    }
};

template <class Parts>
void dquant(Parts &p, const Picture &pic, Header &h)
{
    if (pic.mq) {
        const int64_t at = p.pos();
        if (p.peek(1)) {
            h.dquantCode = static_cast<int>(p.peek(2));
            h.dquantLength = 2;
            h.qp += mp4_gNewTAB_DQUANT_MQ[h.qp][h.dquantCode & 1];
        } else {
            h.dquantCode = static_cast<int>(p.peek(6));
            h.dquantLength = 6;
            h.qp = h.dquantCode;
        }
        p.skip(h.dquantLength, "DQUANT");
        p.trace(at, "DQUANT.quantiser", static_cast<uint32_t>(h.qp));
        if (h.qp <= 0 || h.qp > 31)
            p.fail([&] { return "DQUANT sets quantiser " + std::to_string(h.qp); });
    } else {
        h.dquantCode = static_cast<int>(p.field(2, "DQUANT"));
        h.dquantLength = 2;
        h.qp = std::clamp(h.qp + mp4_DQtab[h.dquantCode], 1, 31);
    }
}

// The header through p, up to the motion vectors: COD (P pictures), MCBPC
// after any stuffing, INTRA_MODE, CBPY and DQUANT. A LookAhead stops at its
// first fault.
template <class Parts>
void macroblockHeader(Parts &p, const Picture &pic, const CodeTable &mcbpcTable, Header &h)
{
    int mcbpc = kMcbpcStuffing;
    int64_t mcbpcAt = p.pos();
    // Stuffing codes may repeat; each costs at least 9 bits, and the data's
    // end ends the loop.
    while (mcbpc == kMcbpcStuffing) {
        if (pic.type == 'P' && p.field(1, "COD")) {
            h.coded = false;
            return;
        }
        mcbpcAt = p.pos();
        mcbpc = p.code(mcbpcTable);
        if (!p.ok())
            return;
    }
    h.kind = static_cast<MbKind>(mcbpc / 4);
    h.cbpc = mcbpc % 4;
    const bool intra = h.intra();
    const bool four = h.kind == MbKind::Inter4V || h.kind == MbKind::Inter4VQ;
    // Four vectors need advanced prediction or deblocking; FFmpeg's encoders
    // write them without (-flags +mv4), and decoders take them with plain
    // motion compensation.
    if (four && !(pic.ap || pic.df))
        p.depart(DepartureKind::H263FourVectors, mcbpcAt);
    if (h.kind == MbKind::Inter4VQ && !pic.plus)
        p.depart(DepartureKind::H263FourVectorsQuant, mcbpcAt);
    if (intra && pic.aic) {
        if (!p.field(1, "INTRA_MODE"))
            h.intraMode = IntraMode::Dc;
        else
            h.intraMode = p.field(1, "INTRA_MODE") ? IntraMode::Horizontal : IntraMode::Vertical;
    }
    // With Annex S, an inter macroblock with both chroma blocks coded takes
    // CBPY as an intra one does (not inverted).
    h.cbpy = p.cbpy(intra || (pic.aiv && h.cbpc == 3));
    if (h.kind == MbKind::InterQ || h.kind == MbKind::IntraQ || h.kind == MbKind::Inter4VQ)
        dquant(p, pic, h);
}

// Reads one macroblock into mb (whose position the caller set); word: the
// next 32 bits. Untraced, the header and the vectors are read from a
// look-ahead word (readParts) and consumed by one flush.
void macroblock(BitSource &bs, const Picture &pic, int &qp, Macroblock &mb, uint32_t word)
{
    const CodeTable &mcbpcTable = pic.type == 'I' ? mcbpcIntraTable() : mcbpcInterTable();
    Window w{word, 0, lookAheadRoom(bs)};
    Header h(qp);
    readParts<LookAhead, CheckedParts>(
        bs, w, [&](auto &p) { macroblockHeader(p, pic, mcbpcTable, h); }, [&] { h = Header(qp); });
    h.put(mb);
    qp = h.qp;
    if (!mb.coded) {
        bs.flush(w.used);
        return;
    }
    const bool intra = mb.intra();
    if (!intra) {
        mb.vectors = mb.kind == MbKind::Inter4V || mb.kind == MbKind::Inter4VQ ? 4 : 1;
        for (int i = 0; i < mb.vectors; ++i)
            readParts<LookAhead, CheckedParts>(
                bs, w, [&](auto &p) { motionVector(p, pic, mb.mvd[i]); }, [] {});
    }
    if (w.used > 0)
        bs.flush(w.used);
    for (int b = 0; b < 6; ++b) {
        const bool coded = (mb.cbp & (32 >> b)) != 0;
        if (intra && !pic.aic) {
            const uint32_t dc = bs.get(8, "INTRADC");
            if ((dc & 0x7F) == 0)
                fail("INTRADC value " + std::to_string(dc) + " is forbidden");
            mb.intraDc[b] = static_cast<int>(dc);
        }
        if (!coded)
            continue;
        const bool intraTable =
            (intra && pic.aic) || (!intra && pic.aiv && interEventsOverrun(bs, pic.mq));
        if (!intra && intraTable)
            mb.intraTableBlocks |= 32 >> b;
        clearLevels(mb.levels[b]);
        const int events = blockEvents(bs, intraTable, intra && !intraTable ? 1 : 0, pic.mq,
                                       mb.escapes, mb.levels[b], mb.positions[b]);
        mb.events[b] = static_cast<uint8_t>(events);
    }
}

// Macroblock index of the picture: read and handed on.
void macroblockAt(BitSource &bs, const Picture &pic, int index, int &qp, Fanout &sink,
                  uint32_t word)
{
    Macroblock mb;
    mb.index = index;
    mb.x = index % pic.mbW;
    mb.y = index / pic.mbW;
    try {
        MacroblockLayer layer(bs);
        macroblock(bs, pic, qp, mb, word);
        sink.macroblock(mb);
    } catch (const ParseError &e) {
        fail("macroblock " + std::to_string(index) + ": " + e.what());
    }
}

// The skipped macroblocks from index on that word (the next 32 bits)
// begins with in a P picture, a COD of 1 each, as many as lie inside the
// data and before limit: each handed on, and all their bits consumed by one
// flush. Returns how many; none when traced, which traces each COD.
int skippedRun(BitSource &bs, const Picture &pic, int index, int limit, int qp, Fanout &sink,
               uint32_t word)
{
    if (pic.type != 'P' || !(word >> 31))
        return 0;
    MacroblockLayer layer(bs);
    const int run = std::min({std::countl_one(word), lookAheadRoom(bs), limit - index});
    if (run <= 0)
        return 0;
    bs.flush(run);
    Macroblock mb;
    mb.coded = false;
    mb.quant = qp;
    for (int i = index; i < index + run; ++i) {
        mb.index = i;
        mb.x = i % pic.mbW;
        mb.y = i / pic.mbW;
        sink.macroblock(mb);
    }
    return run;
}

// The parser that resynchronises: the byte-aligned start codes ahead, up
// to the next picture's, bound each GOB or slice, so that a damaged one
// cannot read into the next header; after a fault it goes on at the first
// of them that holds a sound header.
class Resync {
public:
    // segmented: the stream has shown GOB or slice headers; they are looked
    // for ahead of each picture's macroblocks then, and otherwise only once
    // a fault needs them.
    Resync(BitSource &bs, const Picture &pic, Fanout &sink, const FaultReport &faults,
           bool segmented)
        : bs_(bs)
        , pic_(pic)
        , sink_(sink)
        , faults_(faults)
        , mbCount_(pic.mbW * pic.mbH)
        , rowsPerGob_(pic.height <= 400   ? 1
                      : pic.height <= 800 ? 2
                                          : 4)
        , dataEnd_(bs.endBits())
        , start_(bs)
    {
        end_ = dataEnd_;
        if (pic.ss || segmented)
            scan();
    }
    // A GOB or slice header was read in this picture.
    bool sawHeader() const { return sawHeader_; }
    ~Resync() { bs_.bound(dataEnd_); }

    // When the last read went past the picture's end (a damaged
    // macroblock's code ran into the zeros of the next picture's start code,
    // or past the end of the data): where the picture ends; else -1.
    int64_t overrun() const { return bs_.pos() > end_ ? end_ : -1; }
    Resync(const Resync &) = delete;
    Resync &operator=(const Resync &) = delete;

    void run()
    {
        int qp = pic_.quant;
        int segment = 0;
        for (int mb = 0; mb < mbCount_;) {
            try {
                // The next 32 bits: where a header may start, and the
                // macroblock's first look-ahead.
                uint32_t word = bs_.show(32);
                if (mb == 0 && pic_.ss) {
                    bs_.marker("SEPB1");
                    if (bs_.get(mbaBits(mbCount_), "MBA") != 0)
                        fail("first slice does not start at macroblock 0");
                    bs_.marker("SEPB2");
                    word = bs_.show(32);
                } else if (mb > 0 && atGobHeader(word, bs_.pos())) {
                    if (!headerAllowed(mb))
                        fail("a GOB header where macroblock " + std::to_string(mb) +
                             " was expected");
                    bs_.bound(dataEnd_);
                    const int at = header(-1, qp);
                    sawHeader_ = true;
                    if (at < mb)
                        fail(pic_.ss
                                 ? "slice starts at macroblock " + std::to_string(at) +
                                       ", expected " + std::to_string(mb)
                                 : "GOB header numbers GOB " +
                                       std::to_string(at / pic_.mbW / rowsPerGob_) + ", expected " +
                                       std::to_string(mb / pic_.mbW / rowsPerGob_));
                    if (at > mb) {
                        // A skipped GOB or slice: what it held is lost, what
                        // came before is sound.
                        faults_(bs_.pos(), skipMessage(at, mb));
                        sink_.lost({mb, at, false, segment});
                    }
                    mb = segment = at;
                    word = bs_.show(32);
                }
                bound();
                if (const int run = skippedRun(bs_, pic_, mb, mbCount_, qp, sink_, word)) {
                    mb += run;
                    continue;
                }
                macroblockAt(bs_, pic_, mb, qp, sink_, word);
                ++mb;
            } catch (const ParseError &e) {
                std::string what = e.what();
                if (bs_.endBits() < dataEnd_ && what.find("data ends") != std::string::npos)
                    what = "macroblock " + std::to_string(mb) + " runs into the " +
                           (pic_.ss ? "slice" : "GOB") + " header that follows";
                faults_(bs_.pos(), what);
                // A fault at the end of the data: the file was cut there.
                const bool cut = bs_.pos() + 32 >= dataEnd_ && end_ == dataEnd_;
                const int at = seek(mb, qp);
                sink_.lost({mb, at, true, segment, cut});
                mb = segment = at;
            }
        }
        // Data left over after the last macroblock: the last GOB or slice
        // was read wrong.
        if (overrun() < 0) {
            bs_.bound(dataEnd_);
            try {
                pictureEnd(bs_);
            } catch (const ParseError &e) {
                scan();
                faults_(bs_.pos(), e.what());
                sink_.lost({mbCount_, mbCount_, true, segment});
                skipTo(end_);
            }
        }
    }

private:
    // Macroblocks a GOB or slice header may stand before.
    bool headerAllowed(int mb) const
    {
        if (pic_.ss)
            return true;
        const int row = mb / pic_.mbW;
        return mb % pic_.mbW == 0 && row % rowsPerGob_ == 0;
    }

    std::string skipMessage(int at, int mb) const
    {
        if (pic_.ss)
            return "slice starts at macroblock " + std::to_string(at) + ", expected " +
                   std::to_string(mb);
        return "GOB header numbers GOB " + std::to_string(at / pic_.mbW / rowsPerGob_) +
               ", expected " + std::to_string(mb / pic_.mbW / rowsPerGob_);
    }

    // The header at the position (its start code next, after any stuffing),
    // handed to the sink; the first macroblock it stands before.
    int header(int expected, int &qp)
    {
        if (pic_.ss) {
            const SliceHeader h = sliceHeader(bs_, pic_, expected);
            qp = h.quant;
            sink_.slice(h);
            return h.mba;
        }
        GobHeader h = gobHeader(bs_, pic_, expected);
        h.firstMb = h.gn * rowsPerGob_ * pic_.mbW;
        if (h.gn == 0 || h.firstMb >= mbCount_)
            fail("GOB number " + std::to_string(h.gn) + " is outside the picture");
        qp = h.quant;
        sink_.gob(h);
        return h.firstMb;
    }

    // Every byte-aligned start code (16 zeros and a one) from the picture's
    // first macroblock to the next picture's or the end of the data, read
    // through a second reader; once.
    void scan()
    {
        if (scanned_)
            return;
        scanned_ = true;
        Lookahead ahead(start_);
        BitSource &b = ahead.bits();
        const int64_t base = start_.pos / 8 * 8;
        Mp4Bytealign(b.reader());
        while (b.bitsLeft() >= 24) {
            const uint32_t w = b.show(32);
            // A code starts with two zero bytes: where neither the second
            // nor the fourth of the four is zero, none starts at any of
            // them.
            if ((w & 0xFF0000) && (w & 0xFF) && b.bitsLeft() >= 32) {
                b.flush(32);
                continue;
            }
            // Two positions from one look at four bytes.
            for (int k = 0; k < 2; ++k) {
                const uint32_t v = k == 0 ? w >> 8 : w & 0xFFFFFF;
                if ((v & 0xFFFF80) != 0x80)
                    continue;
                const int64_t at = base + b.pos() + 8 * k;
                if (at + 24 > base + b.endBits())
                    break;
                codes_.push_back(at);
                // The next picture's start code (GN 0), or the end of the
                // sequence (GN 31, outside slices), ends the picture.
                if ((v & 0xFC) == 0x80 || (!pic_.ss && (v & 0xFC) == 0xFC)) {
                    end_ = at;
                    return;
                }
            }
            b.flush(16);
        }
    }

    // Reads stop at the first start code ahead.
    void bound()
    {
        const int64_t pos = bs_.pos();
        while (next_ < codes_.size() && codes_[next_] < pos)
            ++next_;
        bs_.bound(next_ < codes_.size() ? codes_[next_] : dataEnd_);
    }

    // After a fault before macroblock mb: on at the first start code ahead
    // (or whose zeros the fault read into) with a header of a GOB or slice
    // at or after mb; the picture's end when there is none.
    int seek(int mb, int &qp)
    {
        scan();
        bs_.bound(dataEnd_);
        for (const int64_t code : codes_) {
            if (code >= end_)
                break;
            if (code + 16 < bs_.pos())
                continue;
            // The bits up to the code's final one are its zeros.
            skipTo(code + 17);
            try {
                int at;
                if (pic_.ss) {
                    const SliceHeader h = sliceHeaderFields(bs_, pic_, -1);
                    at = h.mba;
                    if (at < mb || at >= mbCount_)
                        continue;
                    qp = h.quant;
                    sink_.slice(h);
                } else {
                    GobHeader h = gobHeaderFields(bs_, pic_, -1);
                    h.firstMb = h.gn * rowsPerGob_ * pic_.mbW;
                    at = h.firstMb;
                    if (h.gn == 0 || at < mb || at >= mbCount_)
                        continue;
                    qp = h.quant;
                    sink_.gob(h);
                }
                return at;
            } catch (const ParseError &) {
                continue;
            }
        }
        // No header: the picture ends at the next picture's start code or
        // the end of the data.
        skipTo(end_);
        return mbCount_;
    }

    void skipTo(int64_t to)
    {
        for (int64_t left = to - bs_.pos(); left > 0; left -= 32)
            bs_.flush(static_cast<int>(std::min<int64_t>(left, 32)));
    }

    BitSource &bs_;
    const Picture &pic_;
    Fanout &sink_;
    const FaultReport &faults_;
    const int mbCount_;
    const int rowsPerGob_;
    const int64_t dataEnd_;
    std::vector<int64_t> codes_;  // bit positions, increasing
    std::size_t next_ = 0;
    int64_t end_ = 0;        // the next picture's start code or the end of the data
    Lookahead::From start_;  // where the picture's macroblocks begin, for scan()
    bool scanned_ = false;
    bool sawHeader_ = false;
};

}  // namespace

int64_t pictureMacroblocks(BitSource &bs, const Picture &pic, Fanout &sink,
                           const FaultReport *faults, bool *segmented)
{
    if (faults) {
        Resync resync(bs, pic, sink, *faults, segmented && *segmented);
        resync.run();
        if (segmented)
            *segmented = *segmented || resync.sawHeader();
        return resync.overrun();
    }
    const int mbCount = pic.mbW * pic.mbH;
    int qp = pic.quant;
    if (pic.ss) {
        // The picture's first slice: its address follows the header.
        bs.marker("SEPB1");
        if (bs.get(mbaBits(mbCount), "MBA") != 0)
            fail("first slice does not start at macroblock 0");
        bs.marker("SEPB2");
        for (int mb = 0; mb < mbCount;) {
            uint32_t word = bs.show(32);
            if (mb > 0 && atGobHeader(word, bs.pos())) {
                const SliceHeader h = sliceHeader(bs, pic, mb);
                qp = h.quant;
                sink.slice(h);
                word = bs.show(32);
            }
            if (const int run = skippedRun(bs, pic, mb, mbCount, qp, sink, word)) {
                mb += run;
                continue;
            }
            macroblockAt(bs, pic, mb, qp, sink, word);
            ++mb;
        }
        return -1;
    }
    // GOBs of one, two or four macroblock rows by the picture's height.
    const int rowsPerGob = pic.height <= 400 ? 1 : pic.height <= 800 ? 2 : 4;
    for (int row = 0; row < pic.mbH; ++row) {
        if (row > 0 && row % rowsPerGob == 0 && atGobHeader(bs)) {
            GobHeader h = gobHeader(bs, pic, row / rowsPerGob);
            h.firstMb = row * pic.mbW;
            qp = h.quant;
            sink.gob(h);
        }
        const int end = (row + 1) * pic.mbW;
        for (int mb = row * pic.mbW; mb < end;) {
            const uint32_t word = bs.show(32);
            if (const int run = skippedRun(bs, pic, mb, end, qp, sink, word)) {
                mb += run;
                continue;
            }
            macroblockAt(bs, pic, mb, qp, sink, word);
            ++mb;
        }
    }
    return -1;
}

}  // namespace inspect::h263
