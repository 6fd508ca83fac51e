// Real packet loss for tests and benchmarks: this process in a network
// namespace of its own that holds loopback alone, and nftables rules there
// that drop image segments on their way to the client. Nothing outside the
// namespace is ever touched: the rules go in only after the check that
// loopback is the only interface.
#ifndef ARVEX_TESTS_NETLOSS_PRIVATENETWORK_H
#define ARVEX_TESTS_NETLOSS_PRIVATENETWORK_H

#include <QString>

#include <cstdint>

namespace netloss {

// Moves the calling thread into a fresh network namespace and brings its
// loopback up. Call it first in main(), before any thread starts: threads
// started later inherit the namespace. Empty on success, else why not
// (not root, no namespaces), which a test reports as its reason to skip.
QString enterPrivateNetwork();

// The interfaces of the namespace this thread is in, by name.
QStringList interfaceNames();

// Where loss is made: the nftables program and a rule set of our own.
// Empty when usable, else why not (no nft, the kernel lacks nf_tables, or
// the namespace holds more than loopback).
QString lossToolReady();

struct Loss {
    enum class Kind { None, Random, Burst };
    Kind kind = Kind::None;
    // Random: each segment dropped with this chance, in hundredths of a
    // percent (100 = 1 %), the first time and every time it is sent.
    int basisPoints = 0;

    static Loss none() { return {}; }
    static Loss random(int basisPoints) { return {Kind::Random, basisPoints}; }
    // Bursts of kBurstLength consecutive segments: indices 64 .. 113 of every
    // 1024 are dropped the first time they arrive after startImage(); their
    // resends pass, as after a passing fault (a full switch buffer, a link
    // glitch) that hit the image's stream.
    static Loss bursts() { return {Kind::Burst, 0}; }
    QString name() const;  // "1 %", "bursts of 50", "none"
};

constexpr int kBurstLength = 50;

// Replaces the loss rule: image segments (UDP to `port` whose payload starts
// with the segment magic) arriving at the client are dropped as `loss`
// says; replies and requests pass. Empty on success, else nft's complaint.
QString setLoss(const Loss &loss, uint16_t port);
// Before each image: bursts hit the new image's segments afresh.
QString startImage();
// The segments the rule has dropped since it was set.
uint64_t droppedSegments();
// For a random share: the packets the rule drew for since it was set (a
// packet may carry several segments); 0 for other losses.
uint64_t packetsDrawn();

}  // namespace netloss

#endif
