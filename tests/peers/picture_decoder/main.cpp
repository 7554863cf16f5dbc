// The picture decoder as tests start it: the application's own decoder, which also misbehaves on
// request, as a hostile picture could make it:
//   a picture of type "application/x-test-abort" aborts the decoder as it starts decoding it;
//   started with --claim-huge-pictures, it answers every picture with the header of one far
//   larger than any request allows, followed by pixels without end.

#include "platform/imaging/DecoderProcess.h"
#include "platform/imaging/DecoderWire.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {
int claimHugePictures() {
    while (DecoderWire::readRequest(STDIN_FILENO)) {
        const DecoderWire::AnswerHeader header{DecoderWire::answerMagic, 30000, 30000,
                                               QImage::Format_ARGB32};
        if (::write(STDOUT_FILENO, &header, sizeof header) != sizeof header)
            return 1;
        const QByteArray pixels(1 << 20, '\xff');
        while (::write(STDOUT_FILENO, pixels.constData(), size_t(pixels.size())) > 0) {
        }
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc >= 3 && std::strcmp(argv[2], "--claim-huge-pictures") == 0)
        return claimHugePictures();
    return DecoderProcess::run(argc, argv, [](const DecodeRequest& request) {
        if (request.contentType == QLatin1String("application/x-test-abort"))
            std::abort();
    });
}
