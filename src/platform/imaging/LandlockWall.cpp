#include "platform/imaging/LandlockWall.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// What the rules speak of, by the kernel's version of Landlock. Each right a version adds is
// refused from that version on, unless a rule allows it. The values are the kernel's (its uapi
// <linux/landlock.h>): the system's headers may be older than the kernel that runs us (Debian 12's
// stop before the network and the scopes).
constexpr __u64 fileRightsOfFirstVersion = (1ULL << 13) - 1;
constexpr __u64 referRight = 1ULL << 13;       // version 2: moving or linking across folders
constexpr __u64 truncateRight = 1ULL << 14;    // version 3
constexpr __u64 deviceIoctlRight = 1ULL << 15; // version 5
constexpr __u64 readFileRight = 1ULL << 2;
// Version 4: binding and connecting TCP sockets (LANDLOCK_ACCESS_NET_BIND_TCP, _CONNECT_TCP).
constexpr int networkVersion = 4;
constexpr __u64 bindTcpRight = 1ULL << 0;
constexpr __u64 connectTcpRight = 1ULL << 1;
// Version 6: what may not leave the wall (LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET, _SIGNAL).
constexpr int scopeVersion = 6;
constexpr __u64 abstractSocketScope = 1ULL << 0;
constexpr __u64 signalScope = 1ULL << 1;

// The ruleset's attributes as the kernel of version 6 and later reads them; an older kernel reads
// the part it knows and takes the rest as long as it is zero.
struct RulesetAttributes {
    __u64 handledAccessFs = 0;
    __u64 handledAccessNet = 0;
    __u64 scoped = 0;
};

__u64 fileRightsOf(int version) {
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

namespace LandlockWall {
int kernelVersion() {
    const long version =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version > 0 ? int(version) : 0;
}

int versionFor(DecoderWire::Wall wall) {
    switch (wall) {
    case DecoderWire::filesBeneathFonts:
        return 1;
    case DecoderWire::noTcp:
        return networkVersion;
    case DecoderWire::noOutsideSignals:
    case DecoderWire::noOutsideAbstractSockets:
        return scopeVersion;
    case DecoderWire::ownFilter:
    case DecoderWire::noFiles:
        break;
    }
    return 0;
}

DecoderWire::Walls raise(const QList<QByteArray>& folders) {
    const int version = kernelVersion();
    if (version < 1)
        return 0;
    RulesetAttributes attributes;
    attributes.handledAccessFs = fileRightsOf(version);
    DecoderWire::Walls walls = DecoderWire::filesBeneathFonts;
    if (version >= networkVersion) {
        // No rule allows a port: every TCP connection and listening socket is refused.
        attributes.handledAccessNet = bindTcpRight | connectTcpRight;
        walls |= DecoderWire::noTcp;
    }
    if (version >= scopeVersion) {
        attributes.scoped = abstractSocketScope | signalScope;
        walls |= DecoderWire::noOutsideSignals | DecoderWire::noOutsideAbstractSockets;
    }
    const Descriptor ruleset(
        int(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0)));
    if (ruleset.fd() < 0)
        return 0;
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
            return 0;
    }
    return ::syscall(SYS_landlock_restrict_self, ruleset.fd(), 0) == 0 ? walls : 0;
}
} // namespace LandlockWall
