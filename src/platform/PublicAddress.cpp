#include "platform/PublicAddress.h"

#include <array>

namespace {
struct Range {
    quint32 base;
    int bits;
};

// IPv4 ranges that are not the public internet.
constexpr std::array<Range, 14> refusedIPv4{{
    {0x00000000, 8},  // "this network"; 0.0.0.0 reaches the local host
    {0x0A000000, 8},  // private
    {0x64400000, 10}, // shared address space (carrier NAT)
    {0x7F000000, 8},  // loopback
    {0xA9FE0000, 16}, // link-local
    {0xAC100000, 12}, // private
    {0xC0000000, 24}, // protocol assignments
    {0xC0000200, 24}, // documentation
    {0xC0A80000, 16}, // private
    {0xC6120000, 15}, // benchmarking
    {0xC6336400, 24}, // documentation
    {0xCB007100, 24}, // documentation
    {0xE0000000, 4},  // multicast
    {0xF0000000, 4},  // reserved, broadcast
}};

bool isPublicIPv4(quint32 address) {
    for (const Range& range : refusedIPv4) {
        if ((address >> (32 - range.bits)) == (range.base >> (32 - range.bits)))
            return false;
    }
    return true;
}

quint32 ipv4At(const Q_IPV6ADDR& bytes, int offset) {
    return quint32(bytes[offset]) << 24 | quint32(bytes[offset + 1]) << 16 |
           quint32(bytes[offset + 2]) << 8 | quint32(bytes[offset + 3]);
}

bool zerosIn(const Q_IPV6ADDR& bytes, int from, int to) {
    for (int i = from; i < to; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

bool isPublicIPv6(const Q_IPV6ADDR& b) {
    // ::ffff:a.b.c.d reaches the IPv4 address itself.
    if (zerosIn(b, 0, 10) && b[10] == 0xff && b[11] == 0xff)
        return isPublicIPv4(ipv4At(b, 12));
    // 64:ff9b::a.b.c.d, the well-known NAT64 prefix.
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && zerosIn(b, 4, 12))
        return isPublicIPv4(ipv4At(b, 12));
    // Global unicast is 2000::/3; everything else (::, ::1, fc00::/7, fe80::/10, multicast...)
    // is local or special.
    if ((b[0] & 0xe0) != 0x20)
        return false;
    // 2002::/16, 6to4: the IPv4 address follows the prefix.
    if (b[0] == 0x20 && b[1] == 0x02)
        return isPublicIPv4(ipv4At(b, 2));
    // 2001:db8::/32, documentation.
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8)
        return false;
    return true;
}
} // namespace

namespace PublicAddress {
bool isPublic(const QHostAddress& address) {
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol:
        return isPublicIPv4(address.toIPv4Address());
    case QAbstractSocket::IPv6Protocol:
        return isPublicIPv6(address.toIPv6Address());
    default:
        return false;
    }
}
} // namespace PublicAddress
