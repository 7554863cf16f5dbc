// Linked into every test: the shared picture decoder runs the test decoder (the test executable
// itself is not one).

#include "platform/imaging/PictureDecoder.h"

namespace {
const bool decoderNamed = [] {
    PictureDecoder::setDefaultProgram(QStringLiteral(PICTURE_DECODER));
    return true;
}();
} // namespace
