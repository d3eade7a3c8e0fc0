/*
 * The context is held by reference and must outlive the decoder.
 */
#include "msmpeg4/msmpeg4_decoder.h"

namespace decode {

MsMpeg4Decoder::MsMpeg4Decoder(DecodeContext &ctx)
    : ctx_(ctx)
{
}

void MsMpeg4Decoder::finish() {}

}  // namespace decode
