#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

// A shared temporary folder of the test's own, open to all as /tmp is, that tovix takes for the
// system's while it lives (TMPDIR, with XDG_RUNTIME_DIR unset as on a desktop without one); both
// variables are as they were afterwards. What stands where tovix's usual private folder goes
// (<folder>/tovix-<uid>) is the test's choice: nothing, a folder another user (uid 4242) made
// first (which needs root), or no folder at all can be made (the temporary folder is a file).
class SharedTemporaryFolder {
public:
    enum class Usual { free, anotherUsers, nothingCanBeMade };

    explicit SharedTemporaryFolder(Usual usual)
        : m_runtime(qgetenv("XDG_RUNTIME_DIR")), m_tmpdir(qgetenv("TMPDIR")) {
        m_made = m_folder.isValid() &&
                 ::chmod(QFile::encodeName(m_folder.path()).constData(), 01777) == 0;
        m_temporary = m_folder.path();
        if (usual == Usual::anotherUsers) {
            const QByteArray name = QFile::encodeName(usualFolder());
            m_made = m_made && ::mkdir(name.constData(), 0700) == 0 &&
                     ::chown(name.constData(), 4242, 4242) == 0;
        } else if (usual == Usual::nothingCanBeMade) {
            m_temporary = m_folder.filePath(QStringLiteral("not-a-folder"));
            QFile blocker(m_temporary);
            m_made = m_made && blocker.open(QIODevice::WriteOnly);
        }
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", m_temporary.toUtf8());
    }
    ~SharedTemporaryFolder() {
        restore("XDG_RUNTIME_DIR", m_runtime);
        restore("TMPDIR", m_tmpdir);
    }
    SharedTemporaryFolder(const SharedTemporaryFolder&) = delete;
    SharedTemporaryFolder& operator=(const SharedTemporaryFolder&) = delete;

    static bool canPlantAnotherUsers() { return ::getuid() == 0; }
    bool isMade() const { return m_made; }
    // The temporary folder tovix is given (a file for nothingCanBeMade).
    QString path() const { return m_temporary; }
    QString usualFolder() const {
        return m_temporary + QStringLiteral("/tovix-%1").arg(::getuid());
    }

private:
    static void restore(const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QByteArray m_runtime;
    QByteArray m_tmpdir;
    QTemporaryDir m_folder;
    QString m_temporary;
    bool m_made = false;
};
