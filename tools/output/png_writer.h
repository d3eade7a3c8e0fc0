// --png: each picture, or one, as DIR/frame-NNNNN.png (8-bit RGB), drawn
// over with --overlay.
#pragma once

#include <memory>
#include <string>

#include "reconstruction/decoded.h"

namespace decode {

class PngOutput : public FrameSink {
public:
    // A PNG could not be written (said on stderr once).
    virtual bool failed() const = 0;
};

// The libpng this build writes with, or "none".
std::string pngLibrary();

// The writer, or null with why set: the directory cannot be made, or the
// tool was built without libpng ("built without libpng...").
std::unique_ptr<PngOutput> makePngWriter(const std::string &dir, long onlyFrame, bool overlay,
                                         std::string &why);

}  // namespace decode
