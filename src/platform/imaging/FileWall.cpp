#include "platform/imaging/FileWall.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// What the rules speak of, by the kernel's version of Landlock: everything done with files. Each
// right a version adds is refused from that version on, unless a rule allows it.
constexpr __u64 fileRightsOfFirstVersion = (1ULL << 13) - 1;
constexpr __u64 referRight = 1ULL << 13;       // version 2: moving or linking across folders
constexpr __u64 truncateRight = 1ULL << 14;    // version 3
constexpr __u64 deviceIoctlRight = 1ULL << 15; // version 5
constexpr __u64 readFileRight = 1ULL << 2;

__u64 fileRightsOf(long version) {
    __u64 rights = fileRightsOfFirstVersion;
    if (version >= 2)
        rights |= referRight;
    if (version >= 3)
        rights |= truncateRight;
    if (version >= 5)
        rights |= deviceIoctlRight;
    return rights;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};
} // namespace

namespace FileWall {
bool raise(const QList<QByteArray>& folders) {
    const long version =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (version < 1)
        return false;
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = fileRightsOf(version);
    const Descriptor ruleset(
        int(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0)));
    if (ruleset.fd() < 0)
        return false;
    for (const QByteArray& folder : folders) {
        // The folder as it is now (a link followed), held for the rule.
        const Descriptor beneath(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (beneath.fd() < 0)
            continue;
        landlock_path_beneath_attr rule{};
        rule.allowed_access = readFileRight;
        rule.parent_fd = beneath.fd();
        if (::syscall(SYS_landlock_add_rule, ruleset.fd(), LANDLOCK_RULE_PATH_BENEATH, &rule, 0) !=
            0)
            return false;
    }
    return ::syscall(SYS_landlock_restrict_self, ruleset.fd(), 0) == 0;
}
} // namespace FileWall
