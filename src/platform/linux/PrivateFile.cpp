#include "platform/linux/PrivateFile.h"

#include "platform/linux/FileDescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Outcome = PrivateFile::Outcome;

// More links than this on one path go round.
constexpr int maxLinks = 40;

Outcome refused(const QString& why) {
    return {Outcome::Kind::refused, why};
}

Outcome failed(int error) {
    return {Outcome::Kind::failed, QString::fromLocal8Bit(std::strerror(error))};
}

// Why a folder could not be trusted to keep what is in it as it was checked, if it could not: one
// that belongs to another user, or that others may write to, would let them swap what it holds
// between the check and the next use. Where only owners may rename and delete (the sticky bit),
// others' writing cannot. A folder its group may write to is the user's own when the group is
// the user's (private) group.
std::optional<QString> untrustedFolder(const struct stat& folder) {
    if (folder.st_uid != ::geteuid() && folder.st_uid != 0)
        return QStringLiteral("a folder above it belongs to another user");
    const bool othersWrite = (folder.st_mode & S_IWOTH) != 0 ||
                             ((folder.st_mode & S_IWGRP) != 0 && folder.st_gid != ::getegid());
    if (othersWrite && (folder.st_mode & S_ISVTX) == 0)
        return QStringLiteral("other users may change a folder above it");
    return std::nullopt;
}

std::optional<QString> unusableFile(const struct stat& file) {
    if (!S_ISREG(file.st_mode))
        return QStringLiteral("it is not a regular file");
    if (file.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    return std::nullopt;
}

// Where the file is: its folder, open as it was checked, and its name there.
struct Place {
    FileDescriptor folder;
    QByteArray name;
    // The file is not there, nor is a folder on its way.
    bool absent = false;
};

// Opens a folder (a name in `parent`, or "/" itself) and checks it.
Outcome openFolder(int parent, const char* name, FileDescriptor& folder) {
    FileDescriptor opened(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!opened.isOpen() || ::fstat(opened.fd(), &status) != 0)
        return failed(errno);
    if (const std::optional<QString> why = untrustedFolder(status))
        return refused(*why);
    folder = std::move(opened);
    return {};
}

// The names of a path, in the order they are walked from the back.
void pushNames(std::vector<QByteArray>& names, const QByteArray& path) {
    const QList<QByteArray> parts = path.split('/');
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        if (!part->isEmpty() && *part != ".")
            names.push_back(*part);
    }
}

// Walks `path` (absolute) to the file's folder, one name at a time; makes missing folders on
// the way when asked to.
Outcome walk(const QByteArray& path, bool makeFolders, Place& place) {
    Outcome opened = openFolder(AT_FDCWD, "/", place.folder);
    if (!opened.isDone())
        return opened;
    std::vector<QByteArray> names;
    pushNames(names, path);
    int links = 0;
    while (!names.empty()) {
        const QByteArray name = names.back();
        names.pop_back();
        const bool last = names.empty();
        if (name == "..") {
            FileDescriptor parent;
            opened = openFolder(place.folder.fd(), "..", parent);
            if (!opened.isDone())
                return opened;
            place.folder = std::move(parent);
            continue;
        }
        FileDescriptor entry(
            ::openat(place.folder.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.isOpen()) {
            if (errno != ENOENT)
                return failed(errno);
            if (last || !makeFolders) {
                place.name = name;
                place.absent = !last;
                return {};
            }
            if (::mkdirat(place.folder.fd(), name.constData(), S_IRWXU) != 0 && errno != EEXIST)
                return failed(errno);
            names.push_back(name);
            continue;
        }
        struct stat status {};
        if (::fstat(entry.fd(), &status) != 0)
            return failed(errno);
        if (S_ISLNK(status.st_mode)) {
            // Its folder was checked on the way in; the link itself must be as safe.
            if (status.st_uid != ::geteuid() && status.st_uid != 0)
                return refused(QStringLiteral("a link on its way belongs to another user"));
            if (++links > maxLinks)
                return refused(QStringLiteral("its links go round"));
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(entry.fd(), "", target, sizeof target);
            if (length <= 0 || length == ssize_t(sizeof target))
                return refused(QStringLiteral("its link cannot be read"));
            const QByteArray to(target, length);
            if (to.startsWith('/')) {
                opened = openFolder(AT_FDCWD, "/", place.folder);
                if (!opened.isDone())
                    return opened;
            }
            pushNames(names, to);
            continue;
        }
        if (last) {
            if (const std::optional<QString> why = unusableFile(status))
                return refused(*why);
            place.name = name;
            return {};
        }
        if (!S_ISDIR(status.st_mode))
            return failed(ENOTDIR);
        if (const std::optional<QString> why = untrustedFolder(status))
            return refused(*why);
        place.folder = std::move(entry);
    }
    // The path names a folder.
    return refused(QStringLiteral("it is not a regular file"));
}

QByteArray absolutePath(const QString& path) {
    return QFile::encodeName(QFileInfo(path).absoluteFilePath());
}

// Writes all of `bytes`, or says why not in errno.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        written += n;
    }
    return true;
}

} // namespace

Outcome PrivateFile::read(QByteArray& bytes, qint64 maxBytes) const {
    bytes.clear();
    Place place;
    const Outcome walked = walk(absolutePath(m_path), false, place);
    if (!walked.isDone() || place.absent)
        return walked;
    FileDescriptor file(::openat(place.folder.fd(), place.name.constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen())
        return errno == ENOENT ? Outcome{} : failed(errno);
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0)
        return failed(errno);
    if (const std::optional<QString> why = unusableFile(status))
        return refused(*why);
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
        ::fchmod(file.fd(), status.st_mode & S_IRWXU) != 0)
        return failed(errno);
    const auto tooLong = [maxBytes] {
        return refused(QStringLiteral("it is longer than %1 KiB").arg(maxBytes / 1024));
    };
    if (status.st_size > maxBytes)
        return tooLong();
    // One byte more than may be kept tells a file that grew since.
    bytes.resize(qsizetype(maxBytes) + 1);
    qsizetype length = 0;
    while (length < bytes.size()) {
        const ssize_t n = ::read(file.fd(), bytes.data() + length, size_t(bytes.size() - length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            bytes.clear();
            return failed(error);
        }
        if (n == 0)
            break;
        length += n;
    }
    bytes.truncate(length);
    if (length > maxBytes) {
        bytes.clear();
        return tooLong();
    }
    return {};
}

Outcome PrivateFile::replace(const QByteArray& bytes) const {
    Place place;
    const Outcome walked = walk(absolutePath(m_path), true, place);
    if (!walked.isDone())
        return walked;
    const int folder = place.folder.fd();
    // The new file, under a name nobody can take first.
    FileDescriptor file;
    QByteArray temporary;
    for (int attempt = 0; attempt < 16 && !file.isOpen(); ++attempt) {
        temporary =
            place.name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        file = FileDescriptor(::openat(folder, temporary.constData(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                       S_IRUSR | S_IWUSR));
        if (!file.isOpen() && errno != EEXIST)
            return failed(errno);
    }
    if (!file.isOpen())
        return failed(EEXIST);
    auto removeTemporary =
        qScopeGuard([folder, &temporary] { ::unlinkat(folder, temporary.constData(), 0); });
    // A full disk may refuse the bytes as they are written, as they are flushed, or at the close.
    if (!writeAll(file.fd(), bytes) || ::fsync(file.fd()) != 0 || file.close() != 0 ||
        ::renameat(folder, temporary.constData(), folder, place.name.constData()) != 0) {
        const int error = errno;
        return failed(error);
    }
    removeTemporary.dismiss();
    // The new name made lasting too, where the folder can be opened to flush it.
    const FileDescriptor flushed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (flushed.isOpen())
        ::fsync(flushed.fd());
    return {};
}
