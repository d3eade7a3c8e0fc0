// MPEG-4 Visual pictures reconstructed from what the parser yields.
#pragma once

#include "mpeg4_sink.h"
#include "output.h"

namespace decode {

class Mpeg4Decoder : public inspect::mpeg4::Sink, public FormatDecoder {
public:
    explicit Mpeg4Decoder(DecodeContext &ctx);
    void finish() override;

private:
    [[maybe_unused]] DecodeContext &ctx_;
};

}  // namespace decode
