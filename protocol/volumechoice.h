// The volume choice of a write-to-disk start: one drive letter per byte,
// low byte first, one byte per slot (at most four).
#ifndef ARVEX_PROTOCOL_VOLUMECHOICE_H
#define ARVEX_PROTOCOL_VOLUMECHOICE_H

#include "w2drecord.h"

#include <QString>

#include <cstdint>

// One slot of the write-to-disk record per volume.
constexpr int kMaxW2dVolumes = int(W2dRecordOffset::SlotCount);

// The choice word that selects these letters (upper-cased; the first four).
uint32_t encodeVolumeChoice(const QString &letters);

// The letters of the first min(requested, 4) slots, upper-cased, as sent
// (a slot may hold any byte, NUL included).
QString decodeVolumeChoice(uint32_t requested, uint32_t choice);

#endif
