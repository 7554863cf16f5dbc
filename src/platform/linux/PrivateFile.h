#pragma once

#include <QByteArray>
#include <QString>

// A file of the user's alone (0600), such as the settings file, at a path that may pass through
// symbolic links (dotfile managers make them). The path is walked one name at a time from "/",
// following only links that nobody else could have made or could swap: every folder on the way
// (and so the folder of every link) belongs to the user or to root and lets nobody else change
// it, unless only owners may rename and delete there; every link belongs to the user or to root.
// The file must be a regular file of the user's. It is read, and replaced, through the
// descriptor of its folder as checked, never looked up by its path again.
class PrivateFile {
public:
    struct Outcome {
        enum class Kind {
            done,
            // The path or the file may not be used: another user could change it, or it is not a
            // regular file of the user's.
            refused,
            // The system said no (no space, an input/output error); it may work another time.
            failed,
        };
        Kind kind = Kind::done;
        // For a refusal or a failure: why, in a few words.
        QString why;

        bool isDone() const { return kind == Kind::done; }
    };

    explicit PrivateFile(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }

    // The file's bytes into `bytes`: empty where there is no file yet. A file longer than
    // `maxBytes` is refused. A file others may read is made the user's alone.
    Outcome read(QByteArray& bytes, qint64 maxBytes) const;
    // Replaces the file with `bytes`: they go into a new file beside it, which is flushed to the
    // disk and only then renamed over the old one, so the old one is never cut short. Folders
    // missing on the way are made (0700).
    Outcome replace(const QByteArray& bytes) const;

private:
    QString m_path;
};
