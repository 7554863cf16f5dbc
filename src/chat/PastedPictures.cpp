#include "chat/PastedPictures.h"

#include "platform/linux/PrivateTempDir.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QString namePrefix = QStringLiteral("pasted-image-");
const QString nameSuffix = QStringLiteral(".png");
// Names tried for one second's pictures before giving up.
constexpr int maxNamesPerStamp = 1000;

// Which file a name stood for: its device and inode, and, since a freed inode number is soon
// given to a new file, the time its content last changed and its size.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;
    off_t size = 0;

    static Identity of(const struct stat& info) {
        return Identity{.device = info.st_dev,
                        .inode = info.st_ino,
                        .changedSeconds = info.st_ctim.tv_sec,
                        .changedNanoseconds = info.st_ctim.tv_nsec,
                        .size = info.st_size};
    }
    bool operator==(const Identity&) const = default;
};

// A file that write() made: which one it is, and the hold on it while one lives.
struct Written {
    Identity identity;
    std::weak_ptr<const void> hold;
};

// The files written by this run, by name in the folder, and every name it has given: a name is
// never given twice in one run.
struct Registry {
    QMutex mutex;
    QHash<QString, Written> files;
    QSet<QString> given;
};

// Never destroyed: a picture may still be written on another thread as the application ends.
Registry& registry() {
    static Registry* const registry = new Registry;
    return *registry;
}

// The folder, open as checked: everything done in it goes through its descriptor.
PrivateTempDir::Folder openFolder() {
    return PrivateTempDir::open(QString::fromLatin1(PastedPictures::folderName));
}

bool isPictureName(const QString& name) {
    return name.startsWith(namePrefix) && name.endsWith(nameSuffix) &&
           !name.contains(QLatin1Char('/'));
}

// Removes `name` from the folder only while it is still that very file.
void unlinkIfSame(int folder, const QString& name, const Identity& identity) {
    const QByteArray encoded = QFile::encodeName(name);
    struct stat info {};
    if (::fstatat(folder, encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && Identity::of(info) == identity)
        ::unlinkat(folder, encoded.constData(), 0);
}

// Removes the file that write() made under `name`, and forgets it.
void removeWritten(const QString& name, const Identity& identity) {
    {
        QMutexLocker lock(&registry().mutex);
        const auto found = registry().files.constFind(name);
        if (found != registry().files.constEnd() && found->identity == identity)
            registry().files.erase(found);
    }
    const PrivateTempDir::Folder folder = openFolder();
    if (folder.isOpen())
        unlinkIfSame(folder.fd(), name, identity);
}

// One file held: the last copy of the hold to go removes it.
struct HeldFile {
    QString name;
    Identity identity;
    ~HeldFile() { removeWritten(name, identity); }
};

// Writes all of `bytes` to `fd`.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// The name of a file in the folder that was written by write(); empty for any other path.
QString writtenName(const QString& path) {
    const QFileInfo file(path);
    const QString folder = PrivateTempDir::path(QString::fromLatin1(PastedPictures::folderName));
    if (folder.isEmpty() || file.absolutePath() != QFileInfo(folder).absoluteFilePath())
        return {};
    return file.fileName();
}

} // namespace

std::optional<ChatAttachment> PastedPictures::write(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    const PrivateTempDir::Folder folder = openFolder();
    if (!folder.isOpen()) {
        PrivateTempDir::reportUnavailable(QStringLiteral("The pasted picture was not attached"));
        return std::nullopt;
    }

    const QString stamp = QDateTime::currentDateTimeUtc()
                              .toString(Qt::ISODate)
                              .replace(QLatin1Char(':'), QLatin1Char('-'));
    // Created afresh under a name not given before: two images within one second get distinct
    // names, and a name that is taken, by whatever, is never written through.
    QString name;
    int fd = -1;
    for (int n = 1; fd < 0 && n <= maxNamesPerStamp; ++n) {
        name = n == 1 ? namePrefix + stamp + nameSuffix
                      : namePrefix + QStringLiteral("%1-%2").arg(stamp).arg(n) + nameSuffix;
        {
            QMutexLocker lock(&registry().mutex);
            if (registry().given.contains(name))
                continue;
        }
        fd = ::openat(folder.fd(), QFile::encodeName(name).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST)
            return std::nullopt;
    }
    if (fd < 0)
        return std::nullopt;
    {
        QMutexLocker lock(&registry().mutex);
        registry().given.insert(name);
    }
    // Known as it stands once written: its last change is the last write.
    const bool written = writeAll(fd, png);
    struct stat info {};
    const bool identified = ::fstat(fd, &info) == 0;
    const bool closed = ::close(fd) == 0;
    if (!identified)
        return std::nullopt;
    const Identity identity = Identity::of(info);
    if (!written || !closed) {
        unlinkIfSame(folder.fd(), name, identity);
        return std::nullopt;
    }
    {
        QMutexLocker lock(&registry().mutex);
        registry().files.insert(name, Written{.identity = identity});
    }
    return ChatAttachment{
        QUuid::createUuid(), ChatAttachment::thumbnailOf(image),
        FileAttachmentRequest{folder.path() + QLatin1Char('/') + name, QStringLiteral("image/png")},
        name, true};
}

PastedPictures::Hold PastedPictures::hold(const ChatAttachment& attachment) {
    if (!attachment.isOwnFile)
        return nullptr;
    const QString name = writtenName(attachment.fileRequest.path);
    QMutexLocker lock(&registry().mutex);
    const auto found = registry().files.find(name);
    if (name.isEmpty() || found == registry().files.end())
        return nullptr;
    if (Hold live = found->hold.lock())
        return live;
    const Hold held =
        std::shared_ptr<const HeldFile>(new HeldFile{.name = name, .identity = found->identity});
    found->hold = held;
    return held;
}

void PastedPictures::remove(const ChatAttachment& attachment) {
    if (!attachment.isOwnFile)
        return;
    const QString name = writtenName(attachment.fileRequest.path);
    Written file;
    {
        QMutexLocker lock(&registry().mutex);
        const auto found = registry().files.constFind(name);
        if (name.isEmpty() || found == registry().files.constEnd())
            return;
        file = *found;
    }
    removeWritten(name, file.identity);
}

int PastedPictures::removeLeftovers() {
    const PrivateTempDir::Folder folder = openFolder();
    if (!folder.isOpen())
        return 0;
    // The listing reads its own descriptor of the folder; names are looked at and removed
    // relative to the checked one.
    const int listed = ::dup(folder.fd());
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return 0;
    }
    QStringList leftovers;
    while (const dirent* entry = ::readdir(entries)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (isPictureName(name))
            leftovers.append(name);
    }
    ::closedir(entries);

    int removed = 0;
    for (const QString& name : std::as_const(leftovers)) {
        {
            QMutexLocker lock(&registry().mutex);
            if (registry().files.contains(name))
                continue;
        }
        const QByteArray encoded = QFile::encodeName(name);
        struct stat info {};
        if (::fstatat(folder.fd(), encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
            continue;
        if (::unlinkat(folder.fd(), encoded.constData(), 0) == 0)
            ++removed;
    }
    return removed;
}
