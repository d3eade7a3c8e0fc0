// Microsoft MPEG-4 v3 pictures reconstructed from what the parser yields.
#pragma once

#include "msmpeg4_sink.h"
#include "output.h"

namespace decode {

class MsMpeg4Decoder : public inspect::msmpeg4::Sink, public FormatDecoder {
public:
    explicit MsMpeg4Decoder(DecodeContext &ctx);
    void finish() override;

private:
    [[maybe_unused]] DecodeContext &ctx_;
};

}  // namespace decode
