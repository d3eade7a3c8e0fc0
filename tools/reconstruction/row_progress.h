// SPDX-License-Identifier: BSD-2-Clause
// Row progress: the macroblock rows of a picture that one frame thread
// decodes, made known as they are final, for the frame threads that predict
// from the picture meanwhile (RowProgress); and what a VOP decoded on a
// frame thread does with rows (RowSync): waits for those of its reference
// that its vectors can reach, and makes its own known.
//
// Published rows are final unless the picture's decode revises them (a
// damaged VOP conceals, or the VOP is decoded again because its own
// reference was revised): it first tells its readers, who stop reading and
// decode again once the picture is finished, and waits until none reads.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "reconstruction/picture.h"

namespace decode {

class RowProgress {
public:
    explicit RowProgress(int rows)
        : rows_(rows)
    {
    }
    RowProgress(const RowProgress &) = delete;
    RowProgress &operator=(const RowProgress &) = delete;

    // The decoding thread's.
    // The first `rows` macroblock rows are final, with their edges
    // extended (the top border with the first row, the bottom one with the
    // last).
    void publish(int rows);
    // Rows published may be written again: readers are told (their waits
    // fail from now on), and this returns once none reads. Nothing is
    // revised while none was published.
    void revise();
    // The picture is final, however it was made: every wait ends.
    void finish();

    // The readers'. A reader enters before its first wait and leaves once
    // it reads no more of the picture before it is finished.
    void enter();
    void leave();
    // Until `rows` rows are published or the picture is finished: true; false
    // once the rows were revised (the reader stops reading and leaves).
    // speculative: set when the rows read may still be revised.
    bool wait(int rows, bool &speculative);
    // Until the picture is finished; then whether any published row was
    // revised.
    bool finished();
    // Whether the picture is finished (a wait for it would not wait).
    bool done();

    int rows() const { return rows_; }

    // For tests: called on a decoding thread once it published rows, before
    // it decodes the next (a test's delay there shows a reader that reads
    // past the rows published); null: none.
    static void setPublishHook(void (*hook)(int rows));

private:
    const int rows_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int published_ = 0;
    int readers_ = 0;
    bool revised_ = false;
    bool finished_ = false;
};

class RowSync {
public:
    // A VOP of mbW x mbH macroblocks decoded into pic: own, its progress
    // (null: no other thread reads it); ref, its reference's while that is
    // decoded elsewhere (null: none, or final). predicts: the VOP predicts
    // from ref row by row (else it reads it only to conceal).
    void start(RowProgress *own, RowProgress *ref, Picture &pic, int mbW, int mbH, bool predicts);
    // Before macroblock index is decoded: its co-located reference rows are
    // waited for. False when it must not be decoded (the reference was
    // revised: the VOP is decoded again once it is final).
    bool before(int index) { return reaches(16 * (index / mbW_) + 15); }
    // Before a prediction that reads the reference's samples down to row y
    // (past the last: its bottom border; above the first: its top border,
    // which comes with the first row): false as before().
    bool reaches(int y)
    {
        if (ref_ && std::max(y, 0) >= waited_)
            return waitFor(std::max(y, 0));
        return !stale_;
    }
    // After macroblock index was decoded in order: the rows it completes
    // get their edges and are published.
    void made(int index)
    {
        if (index != nextMb_) {
            damage();
            return;
        }
        ++nextMb_;
        if (own_ && !damaged_ && nextMb_ % mbW_ == 0)
            publishRow(index / mbW_);
    }
    // Macroblocks are to be decoded again or concealed.
    void damage();
    // At the VOP's end (conceals: macroblocks are to be concealed, which
    // reads the whole reference, once it is final). Returns whether the
    // picture's edges were all extended.
    bool end(bool conceals);
    // After the VOP (or when it stopped): whether it must be decoded again,
    // the whole reference now final (its published rows are revised first).
    bool stop();

private:
    bool waitFor(int y);
    void publishRow(int row);
    void leave();

    RowProgress *own_ = nullptr;
    RowProgress *reference_ = nullptr;  // read to conceal, and by ref_
    RowProgress *ref_ = nullptr;        // waited for row by row
    Picture *pic_ = nullptr;
    int mbW_ = 1, mbH_ = 1;
    int waited_ = 0;  // the first sample row not waited for
    int nextMb_ = 0;  // the macroblock due next in order
    bool damaged_ = false;
    bool stale_ = false;        // the reference was revised under this VOP
    bool speculative_ = false;  // rows read that the reference may revise
    bool reading_ = false;      // entered ref_
};

}  // namespace decode
