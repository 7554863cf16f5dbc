#pragma once

// A real, nearly full disk for writers to meet: a small tmpfs mounted on a folder of its own and
// filled so that a chosen number of KiB stay free. Mounting needs root (or the right to mount);
// where it is refused, isMounted() is false and why() says why, for the test to skip.

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

class SmallDisk {
public:
    // tmpfs counts its room in pages.
    static constexpr int pageKiB = 4;

    explicit SmallDisk(int sizeKiB = 64) {
        if (!m_dir.isValid()) {
            m_why = QStringLiteral("no temporary folder for the mount");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(sizeKiB) + "k,mode=0700";
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                    MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            m_why = QStringLiteral("mounting a %1 KiB tmpfs was refused (%2): this needs root")
                        .arg(sizeKiB)
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return m_mounted; }
    QString why() const { return m_why; }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    qint64 freeKiB() const {
        struct statvfs disk {};
        if (::statvfs(QFile::encodeName(m_dir.path()).constData(), &disk) != 0)
            return -1;
        return qint64(disk.f_bavail) * qint64(disk.f_frsize) / 1024;
    }

    // Fills the disk until exactly `kib` KiB (whole pages) stay free; false where it cannot.
    bool leaveFree(int kib) {
        const int fd = ::open(QFile::encodeName(filePath(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // Page by page until the disk says it is full: the filler then holds whole pages.
        const QByteArray page(pageKiB * 1024, 'f');
        while (::write(fd, page.constData(), size_t(page.size())) == page.size()) {
        }
        const off_t full = ::lseek(fd, 0, SEEK_END);
        const bool freed =
            full >= off_t(kib) * 1024 && ::ftruncate(fd, full - off_t(kib) * 1024) == 0;
        ::close(fd);
        return freed && freeKiB() == kib;
    }

    // Gives the filler's room back.
    void makeRoom() { QFile::remove(filePath(QStringLiteral("filler"))); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_why;
};
