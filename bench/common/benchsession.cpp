// What the client benchmarks share.
#include "benchsession.h"

#include <QUdpSocket>

#include <chrono>
#include <utility>

namespace {

// A bind with DontShareAddress succeeds only when no other socket holds the port; the probe closes
// as it goes out of scope, so the port is free again afterwards.
bool portIsFree(quint16 port)
{
    QUdpSocket probe;
    return probe.bind(QHostAddress(QHostAddress::LocalHost), port, QAbstractSocket::DontShareAddress);
}

}  // namespace

quint16 freePortBase(quint16 seed)
{
    quint16 base = seed;
    // From seed 39200 with 39201 taken, the next pair tried is 39202 and 39203; the search has no
    // upper limit and wraps through quint16.
    while (!portIsFree(base) || !portIsFree(quint16(base + 1)))
        base = quint16(base + 2);
    return base;
}

bool applyImageFormat(arvex::Session &session, uint32_t width, uint32_t height, uint32_t bits,
                      std::string *error)
{
    // Applied in order width, height, bits; a refusal stops the loop with the earlier settings
    // already applied.
    for (const auto &[name, value] : {std::pair{"width", width}, {"height", height}, {"bits", bits}}) {
        const auto applied = session.applySetting(name, value);
        if (!applied || !applied->taken()) {
            *error = std::string("the camera did not take ") + name;
            return false;
        }
    }
    return true;
}

double readBackToBack(arvex::Session &session, std::vector<uint8_t> &buffer, double seconds,
                      uint64_t *failed)
{
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> elapsed{};
    // `elapsed` is refreshed in the condition, so the rate divides by the time actually taken,
    // including the last read's overrun.
    while ((elapsed = std::chrono::steady_clock::now() - start).count() < seconds) {
        if (session.read(buffer.data(), buffer.size()))
            ++frames;
        else
            ++*failed;
    }
    return double(frames) / elapsed.count();
}
