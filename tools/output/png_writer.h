// SPDX-License-Identifier: BSD-2-Clause
// --png as zrmp4-decode's main takes it today: the PNG writer of
// output/muxer.h (makePngMuxer) as a FrameSink.
#pragma once

#include <memory>
#include <string>

#include "output/muxer.h"
#include "reconstruction/decoded.h"

namespace decode {

class PngOutput : public FrameSink {
public:
    // A PNG could not be written (said on stderr once).
    virtual bool failed() const = 0;
};

// The writer, or null with why set: the directory cannot be made, or the
// tool was built without libpng ("built without libpng...").
std::unique_ptr<PngOutput> makePngWriter(const std::string &dir, long onlyFrame, bool overlay,
                                         std::string &why);

}  // namespace decode
