// The per-address limit on refusal log lines.
#include "refusallimiter.h"

#include <algorithm>

// The table is given room for at least one address: a limiter made with `maxAddresses` 0 still
// tracks one address before refusals fall into the shared "others" line.
RefusalLimiter::RefusalLimiter(Clock::duration logInterval, size_t maxAddresses)
    : interval(logInterval), capacity(std::max<size_t>(maxAddresses, 1))
{
}

RefusalLimiter::Decision RefusalLimiter::refuse(uint32_t address, Clock::time_point now)
{
    Decision decision;
    const auto found = last.find(address);
    if (found != last.end()) {
        Entry &entry = found->second;
        // With a 60 s interval, an address refused at 0 s (logged), 10 s and 20 s (2 counted) logs
        // again at 61 s with `unlogged` 2, and its count restarts from that moment.
        if (now - entry.loggedAt >= interval) {
            decision.log = true;
            decision.unlogged = entry.unlogged;
            entry = Entry{now, 0};
        } else {
            ++entry.unlogged;
        }
        return decision;
    }
    // Expiry is tried only when a new address finds the table full.
    if (last.size() >= capacity)
        expire(now);
    if (last.size() < capacity) {
        last.emplace(address, Entry{now, 0});
        decision.log = true;
        return decision;
    }
    decision.others = true;
    // The first overflow refusal always logs: `others.loggedAt` has not been set yet.
    if (!othersLogged || now - others.loggedAt >= interval) {
        decision.log = true;
        decision.unlogged = others.unlogged;
        others = Entry{now, 0};
        othersLogged = true;
    } else {
        ++others.unlogged;
    }
    return decision;
}

void RefusalLimiter::expire(Clock::time_point now)
{
    if (now < nextExpiry)
        return;
    // Starting at `now` means an emptied table sets the next scan one interval ahead. Entries
    // added later carry a later time, so `oldest + interval` is the earliest moment any entry can
    // expire.
    Clock::time_point oldest = now;
    for (auto it = last.begin(); it != last.end();) {
        if (now - it->second.loggedAt >= interval) {
            it = last.erase(it);
        } else {
            oldest = std::min(oldest, it->second.loggedAt);
            ++it;
        }
    }
    nextExpiry = oldest + interval;
}
