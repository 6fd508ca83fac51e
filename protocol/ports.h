// Where the two servers listen, and the largest request a server reads.
#ifndef ARVEX_PROTOCOL_PORTS_H
#define ARVEX_PROTOCOL_PORTS_H

#include <cstddef>
#include <cstdint>

// The camera server listens on the base, the raw-file server on base + 1.
constexpr uint16_t kDefaultPortBase = 1030;
constexpr uint16_t kRawFilePortOffset = 1;

// A server reads at most this much of a datagram; the rest is cut off.
constexpr size_t kReceiveBufferSize = 8192;

// The largest UDP payload an IPv4 datagram carries.
constexpr size_t kMaxUdpPayload = 65507;

#endif
