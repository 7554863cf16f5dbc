#pragma once

#include <QHostAddress>

// Which addresses count as the public internet, for fetches that outside text asks for (an
// answer's image): loopback, private, shared (carrier NAT), link-local, unique-local,
// documentation, multicast and reserved ranges are not. An IPv6 address that carries an IPv4 one
// (mapped, NAT64, 6to4) is judged by that IPv4 address.
namespace PublicAddress {
bool isPublic(const QHostAddress& address);
} // namespace PublicAddress
