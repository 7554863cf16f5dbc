#pragma once

#include <QString>

#include <functional>
#include <utility>

// Temporary files live in one folder only this user can enter, the same for everything that
// writes them (pasted and dragged pictures, screenshots, the single-instance socket, the picture
// decoder): the usual one, $XDG_RUNTIME_DIR/tovix or else <temporary folder>/tovix-<uid>, while it
// is this user's alone (a folder of theirs, mode 0700, not a link). Where it is not (another user
// made that name first), all take one fallback instead: a folder of ours named
// tovix-<uid>-<random> in the temporary folder, found there (an earlier run or another tovix of the
// user made it, so that a second instance finds the first one's socket) or else made with an
// unguessable name. The choice is made once and kept for the run; it is made again only when the
// folder chosen stops passing the check. A folder that is a link, belongs to someone else or lets
// anyone else in is refused, never repaired.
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

// The path of the folder `name` in the private folder (the private folder itself for an empty
// name), creating it with mode 0700; empty when it cannot be had.
QString path(const QString& name);
// The folder of path(), open as it was checked: names looked up through its descriptor stay
// inside it whatever becomes of the path. Not open when it cannot be had.
Folder open(const QString& name);

// Why no private folder can be had, as the last try found; empty while one can.
QString whyUnavailable();
// Says that `what` (a sentence: "The pasted picture was not attached") could not be done for want
// of a private folder: in the log, and on screen through the notice. Any thread.
void reportUnavailable(const QString& what);
// Shows a report to the user; the application sets it. Called on the application's thread.
void setNotice(std::function<void(const QString& text)> notice);

} // namespace PrivateTempDir
