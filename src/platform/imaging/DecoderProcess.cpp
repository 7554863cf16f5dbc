#include "platform/imaging/DecoderProcess.h"

#include "platform/Log.h"
#include "platform/imaging/DecoderWire.h"
#include "platform/imaging/ImageDecoder.h"
#include "platform/imaging/LandlockWall.h"
#include "platform/imaging/SyscallFilter.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

namespace {
constexpr int pipeBytes = 1 << 20;

// Loads, while the decoder may still open files, what decoding needs of them: every image plugin
// (and the libraries each loads), the font configuration with its list of fonts, and the default
// font, so that text draws even where no file may be opened later. A few milliseconds.
void loadWhatDecodingNeeds() {
    // Asking every plugin whether it reads these bytes loads them all.
    QByteArray nothing("not a picture");
    QBuffer buffer(&nothing);
    buffer.open(QIODevice::ReadOnly);
    QImageReader::imageFormat(&buffer);
    QImage text(16, 16, QImage::Format_ARGB32_Premultiplied);
    text.fill(Qt::transparent);
    QPainter painter(&text);
    painter.drawText(0, 12, QStringLiteral("W"));
}

// The folders fontconfig has its fonts in: the only ones read once the walls are up.
QList<QByteArray> fontFolders() {
    QList<QByteArray> folders;
    FcStrList* list = FcConfigGetFontDirs(FcConfigGetCurrent());
    if (!list)
        return folders;
    while (const FcChar8* folder = FcStrListNext(list))
        folders.append(reinterpret_cast<const char*>(folder));
    FcStrListDone(list);
    return folders;
}

// A number of the /proc status table open as `statusFd`, read afresh (the kernel writes the table
// anew for every read); -1 where the kernel does not show it.
int statusNumber(int statusFd, const char* field) {
    if (statusFd < 0)
        return -1;
    char status[4096];
    const ssize_t size = ::pread(statusFd, status, sizeof status - 1, 0);
    if (size <= 0)
        return -1;
    status[size] = '\0';
    const QByteArray name = QByteArray("\n") + field + ':';
    const char* found = std::strstr(status, name.constData());
    return found ? int(std::strtol(found + name.size(), nullptr, 10)) : -1;
}

// Raises the walls on the decoder, for good: Landlock's as far as the kernel has them (files
// beneath the font folders only, else no file at all; no TCP; signals and abstract sockets within
// its walls), then the system call filter. What the kernel shows of the filter is counted before
// and after, so that a filter that was refused, or one inherited from an outer sandbox that
// pretended to take ours, is never taken for its own.
DecoderWire::Walls raiseWalls() {
    const int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    const int before = statusNumber(status, "Seccomp_filters");
    // Landlock walls in the threads to come, not those there are: the whole process only while
    // it has one.
    const DecoderWire::Walls landlocked =
        statusNumber(status, "Threads") == 1 ? LandlockWall::raise(fontFolders()) : 0;
    const bool beneathFonts = landlocked & DecoderWire::filesBeneathFonts;
    const bool filtered = SyscallFilter::apply(beneathFonts ? SyscallFilter::Files::readOnly
                                                            : SyscallFilter::Files::none);
    const int after = statusNumber(status, "Seccomp_filters");
    if (status >= 0)
        ::close(status);
    const bool ownFilter = filtered && (before < 0 || after == before + 1);
    DecoderWire::Walls walls = landlocked;
    if (ownFilter)
        walls |= DecoderWire::ownFilter;
    if (!beneathFonts && ownFilter)
        walls |= DecoderWire::noFiles;
    return walls;
}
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
    loadWhatDecodingNeeds();
    // Its walls are up before it reads a single picture. It says which it raised; the
    // application checks what it can from outside, and gives a decoder without them no picture
    // from outside.
    if (!DecoderWire::writeReady(answers, raiseWalls()))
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
