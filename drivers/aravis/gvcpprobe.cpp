// A unicast GVCP discovery of one GigE Vision camera.
#include "gvcpprobe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace aravis {

namespace {

constexpr uint16_t kGvcpPort = 3956;
constexpr uint16_t kDiscoveryCmd = 0x0002;
constexpr uint16_t kDiscoveryAck = 0x0003;
constexpr uint16_t kRequestId = 0x4156;
constexpr size_t kHeaderSize = 8;
constexpr size_t kBootstrapSize = 0xF8;
// Bootstrap register offsets inside the acknowledgement's payload.
constexpr size_t kVendorOffset = 0x48, kVendorSize = 32;
constexpr size_t kModelOffset = 0x68, kModelSize = 32;
constexpr size_t kVersionOffset = 0x88, kVersionSize = 32;
constexpr size_t kSerialOffset = 0xD8, kSerialSize = 16;
constexpr size_t kUserNameOffset = 0xE8, kUserNameSize = 16;

// strnlen stops at `size`, so a field that fills its whole register needs no terminating zero.
// trimmed() drops surrounding whitespace.
QByteArray field(const uint8_t *payload, size_t offset, size_t size)
{
    const char *text = reinterpret_cast<const char *>(payload + offset);
    return QByteArray(text, int(strnlen(text, size))).trimmed();
}

// A socket closed when the scope ends.
struct Socket {
    // A failed socket() leaves fd at -1, which every caller checks before use.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

sockaddr_in socketAddress(uint32_t address, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    return to;
}

}  // namespace

std::optional<GvcpIdentity> decodeDiscoveryAck(const uint8_t *datagram, size_t size)
{
    // The datagram must hold the 8-byte header and all 0xF8 bootstrap bytes (256 bytes in all)
    // before any field is read.
    if (!datagram || size < kHeaderSize + kBootstrapSize)
        return std::nullopt;
    // Bytes 2 and 3 are the acknowledge code and bytes 0 and 1 the status, both big-endian. Only a
    // DISCOVERY_ACK with status 0 is decoded.
    const uint16_t command = uint16_t(datagram[2] << 8 | datagram[3]);
    const uint16_t status = uint16_t(datagram[0] << 8 | datagram[1]);
    if (command != kDiscoveryAck || status != 0)
        return std::nullopt;
    const uint8_t *payload = datagram + kHeaderSize;
    GvcpIdentity identity;
    identity.vendor = field(payload, kVendorOffset, kVendorSize);
    identity.model = field(payload, kModelOffset, kModelSize);
    identity.version = field(payload, kVersionOffset, kVersionSize);
    identity.serial = field(payload, kSerialOffset, kSerialSize);
    identity.userName = field(payload, kUserNameOffset, kUserNameSize);
    return identity;
}

std::optional<GvcpIdentity> probeGvcp(uint32_t address, int timeoutMs)
{
    Socket socket;
    if (socket.fd < 0)
        return std::nullopt;
    // Key 0x42, flag 0x01 (acknowledge), command, length 0, request id.
    const uint8_t command[kHeaderSize] = {0x42, 0x01, 0x00, uint8_t(kDiscoveryCmd), 0x00, 0x00,
                                          uint8_t(kRequestId >> 8), uint8_t(kRequestId & 0xFF)};
    const sockaddr_in to = socketAddress(address, kGvcpPort);
    if (::sendto(socket.fd, command, sizeof command, 0, reinterpret_cast<const sockaddr *>(&to),
                 sizeof to) != ssize_t(sizeof command))
        return std::nullopt;
    // One deadline covers the whole wait, so stray datagrams cannot stretch it past `timeoutMs`.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t reply[1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remaining time is recomputed on every pass. Once it reaches zero, or poll() times
        // out or fails, the probe gives up.
        if (left.count() <= 0)
            return std::nullopt;
        pollfd wait{socket.fd, POLLIN, 0};
        if (::poll(&wait, 1, int(left.count())) <= 0)
            return std::nullopt;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = ::recvfrom(socket.fd, reply, sizeof reply, 0,
                                       reinterpret_cast<sockaddr *>(&from), &fromSize);
        // Only the camera's own answer to this request counts.
        if (got > 0 && from.sin_addr.s_addr == to.sin_addr.s_addr && size_t(got) >= kHeaderSize
            && reply[6] == uint8_t(kRequestId >> 8) && reply[7] == uint8_t(kRequestId & 0xFF)) {
            // A matching reply that fails to decode is also skipped rather than ending the probe.
            if (auto identity = decodeDiscoveryAck(reply, size_t(got)))
                return identity;
        }
    }
}

std::optional<uint32_t> localAddressFor(uint32_t address)
{
    Socket socket;
    if (socket.fd < 0)
        return std::nullopt;
    const sockaddr_in to = socketAddress(address, kGvcpPort);
    // connect() on a UDP socket only fixes the peer, and with it the route and local address.
    if (::connect(socket.fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0)
        return std::nullopt;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(socket.fd, reinterpret_cast<sockaddr *>(&local), &size) != 0)
        return std::nullopt;
    // getsockname returns network order, turned back into host order to match `address`.
    return ntohl(local.sin_addr.s_addr);
}

}  // namespace aravis
