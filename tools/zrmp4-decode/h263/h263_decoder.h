// H.263 and H.263+ pictures reconstructed from what the parser yields.
#pragma once

#include "h263_sink.h"
#include "output.h"

namespace decode {

class H263Decoder : public inspect::h263::Sink, public FormatDecoder {
public:
    explicit H263Decoder(DecodeContext &ctx);
    void finish() override;

private:
    [[maybe_unused]] DecodeContext &ctx_;
};

}  // namespace decode
