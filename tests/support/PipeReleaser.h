#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens the writing end of the named pipe at a path whenever a reader has it open (also once a
// pipe has taken the place of a file there), and closes it again: a reader that should never have
// opened the pipe is let go with nothing (and the test goes on to say so) rather than waiting for
// ever. It counts the readers it found.
class PipeReleaser {
public:
    explicit PipeReleaser(const QString& path)
        : m_path(QFile::encodeName(path)), m_thread([this] { run(); }) {}
    ~PipeReleaser() {
        m_stop = true;
        m_thread.join();
    }
    PipeReleaser(const PipeReleaser&) = delete;
    PipeReleaser& operator=(const PipeReleaser&) = delete;

    // How often a reader had the pipe open. One that opens it without waiting and closes it at
    // once is seen only by chance; one that waits on it always is.
    int readersFound() const { return m_readers; }

private:
    void run() {
        while (!m_stop) {
            // Opening a pipe for writing without waiting succeeds only while a reader has it open.
            // Until a pipe takes the path, what is there (a file) is only looked at.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                struct stat info {};
                if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))
                    ++m_readers;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_readers{0};
    std::thread m_thread;
};

// A 120 x 60 SVG picture, blue all over, that also names the pipe at `pipe` in each way Qt's SVG
// reader follows to a local file: a style sheet, a picture by its path, and a picture by its path
// inside an SVG picture it carries.
inline QByteArray svgNamingPipe(const QString& pipe) {
    // Qt takes the reference as a file name as it stands.
    const QByteArray path = pipe.toHtmlEscaped().toUtf8();
    const QByteArray open = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"120\" "
                            "height=\"60\"><rect width=\"120\" height=\"60\" fill=\"#0000ff\"/>";
    const QByteArray named = "<image width=\"10\" height=\"10\" xlink:href=\"" + path + "\"/>";
    const QByteArray inner = open + named + "</svg>";
    return "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/css\" href=\"" + path + "\"?>\n" +
           open + named +
           "<image width=\"120\" height=\"60\" xlink:href=\"data:image/svg+xml;base64," +
           inner.toBase64() + "\"/></svg>";
}
