// How often a refused client is logged: each address at most once per
// interval, the refusals in between counted for the next line. The caller
// hands in the time, so tests step a clock of their own.
//
// Memory is bounded: a flood from many (forged) addresses fills at most
// `maxAddresses` entries; past that, new addresses share one line per
// interval ("and others") instead of one each.
#ifndef ARVEX_SERVER_REFUSALLIMITER_H
#define ARVEX_SERVER_REFUSALLIMITER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

class RefusalLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    struct Decision {
        bool log = false;
        // Refusals of this address (or, for `others`, of addresses without an
        // entry) since its last line and not logged.
        uint64_t unlogged = 0;
        // The table is full: the line stands for every address without an entry.
        bool others = false;
    };

    explicit RefusalLimiter(Clock::duration interval = std::chrono::minutes(1),
                            size_t maxAddresses = 4096);

    // One refused datagram from `address` at `now`.
    Decision refuse(uint32_t address, Clock::time_point now);

    size_t trackedAddresses() const { return last.size(); }

private:
    struct Entry {
        Clock::time_point loggedAt;
        uint64_t unlogged = 0;
    };
    // With the table full: drops the entries whose interval has passed (the
    // next refusal of such an address logs anyway; only refusals counted
    // since its last line go unreported). Scans again only once the oldest
    // entry left can have expired, so a flood of new addresses costs no
    // scan per datagram.
    void expire(Clock::time_point now);

    Clock::duration interval;
    size_t capacity;
    std::unordered_map<uint32_t, Entry> last;
    Clock::time_point nextExpiry;
    bool othersLogged = false;
    Entry others;
};

#endif
