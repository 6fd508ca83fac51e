// Collecting resend indices within the bounds of the datagram and the list.
#include "resendlist.h"

// The array is allocated once at full capacity and is never grown; refusals past it are counted,
// not stored.
ResendList::ResendList(uint32_t capacity)
    : indices(new uint16_t[capacity]), capacityValue(capacity)
{
}

ResendAppend ResendList::appendFromDatagram(const uint8_t *datagram, size_t length,
                                            uint32_t segmentCount)
{
    ResendAppend result;
    const ResendRequest request = decodeResendRequest(datagram, length);
    result.declared = request.declared;
    // For example, 10 declared with 6 present in the received bytes gives `notCarried` 4.
    result.notCarried = request.declared - request.usable;
    for (uint32_t i = 0; i < request.usable; ++i) {
        const uint16_t index = request.index(i);
        // Range is checked before room, so once the list is full, invalid indices still count as
        // `outOfRange`. Entries accumulate across datagrams until `clear()`.
        if (index >= segmentCount) {
            ++result.outOfRange;
        } else if (count >= capacityValue) {
            ++result.overCapacity;
        } else {
            indices[count++] = index;
            ++result.appended;
        }
    }
    return result;
}
