#include "platform/imaging/DecoderProcess.h"

#include "platform/Log.h"
#include "platform/imaging/DecoderWire.h"
#include "platform/imaging/ImageDecoder.h"
#include "platform/imaging/SyscallFilter.h"

#include <QGuiApplication>

#include <climits>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int pipeBytes = 1 << 20;
} // namespace

namespace DecoderProcess {

bool isCalledBy(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], argument) == 0;
}

int run(int argc, char** argv, const BeforeDecode& beforeDecode) {
    // Nothing of the application's is kept open here: bytes in, pixels out.
    ::close_range(3, UINT_MAX, 0);
    // The answers take standard output; what is logged goes to standard error, which the
    // application reads line by line.
    const int answers = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answers < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    // Pictures are megabytes: larger pipes take them in fewer turns (best effort).
    ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, pipeBytes);
    ::fcntl(answers, F_SETPIPE_SZ, pipeBytes);
    Log::installQtMessageHandler();
    // Drawing text needs a QGuiApplication; the offscreen platform opens no display.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    char platformOption[] = "-platform";
    char platform[] = "offscreen";
    char* arguments[] = {argc > 0 ? argv[0] : platform, platformOption, platform, nullptr};
    int count = 3;
    QGuiApplication application(count, arguments);
    // Its walls are up before it reads a single picture; whether they could be raised, the
    // application sees from outside.
    SyscallFilter::apply();
    if (!DecoderWire::writeReady(answers))
        return 1;
    while (const std::optional<DecodeRequest> request = DecoderWire::readRequest(STDIN_FILENO)) {
        if (beforeDecode)
            beforeDecode(*request);
        if (!DecoderWire::writeAnswer(answers, ImageDecoder::decode(*request)))
            return 1;
    }
    return 0;
}

} // namespace DecoderProcess
