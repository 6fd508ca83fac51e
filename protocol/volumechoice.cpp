// Volume choice encode and decode.
#include "volumechoice.h"

// Letter i fills byte i, so "cd" gives 'C' | 'D' << 8. Letters past kMaxW2dVolumes are dropped,
// and bytes with no letter stay zero.
uint32_t encodeVolumeChoice(const QString &letters)
{
    uint32_t choice = 0;
    for (int i = 0; i < letters.size() && i < kMaxW2dVolumes; ++i)
        choice |= uint32_t(uint8_t(letters.at(i).toUpper().toLatin1())) << (8 * i);
    return choice;
}

QString decodeVolumeChoice(uint32_t requested, uint32_t choice)
{
    QString letters;
    // Capping at kMaxW2dVolumes keeps the shift within the word's four bytes; a requested count of
    // 9 still yields four letters.
    const uint32_t slotCount = requested < uint32_t(kMaxW2dVolumes) ? requested : uint32_t(kMaxW2dVolumes);
    for (uint32_t i = 0; i < slotCount; ++i)
        letters.append(QChar(char((choice >> (8 * i)) & 0xFF)).toUpper());
    return letters;
}
