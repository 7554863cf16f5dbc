#pragma once

#include <QString>

#include <utility>

// Temporary files live in a folder only this user can read: $XDG_RUNTIME_DIR/tovix/<name>
// (mode 0700), falling back to the system temporary folder under a per-user name. A folder that
// is a link, belongs to someone else or lets anyone else in is refused, never repaired.
namespace PrivateTempDir {

// The folder, open: a descriptor that closes itself, and the folder's path.
class Folder {
public:
    Folder() = default;
    Folder(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    Folder(Folder&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}
    Folder& operator=(Folder&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        std::swap(m_path, other.m_path);
        return *this;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const QString& path() const { return m_path; }

private:
    int m_fd = -1;
    QString m_path;
};

// Returns the folder's path, creating it with mode 0700; empty when it cannot be created.
QString path(const QString& name);
// A folder of this run's own in the system temporary folder, under a fresh name nobody can guess
// or take first (mode 0700), made on first use and removed as the application ends: for what must
// have a private folder even where path() is refused (another user made its name in the shared
// temporary folder first). Empty when none can be made.
QString runFolder();
// The folder of path(), open as it was checked: names looked up through its descriptor stay
// inside it whatever becomes of the path. Not open when it cannot be created.
Folder open(const QString& name);

} // namespace PrivateTempDir
