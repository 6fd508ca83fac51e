// What write-to-disk keeps between a start and the stops after it: the
// targets of the last accepted start (one per volume, for the clean-up of
// recordings that came out too small) and the driver's progress values.
//
// Threads: the worker starts and stops; the driver reports progress on a
// thread of its own.
#ifndef ARVEX_SERVER_WRITETODISKSTATE_H
#define ARVEX_SERVER_WRITETODISKSTATE_H

#include "protocol.h"
#include "recordingvolumes.h"
#include "w2dtargets.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <atomic>
#include <cstdint>

class WriteToDiskState
{
public:
    // Chooses the volumes of a start, checks its folder against them and
    // creates the recording's folders; then fills `record` (kW2dRecordSize
    // bytes) for the driver, keeps the targets and zeroes the progress.
    // False with `reason` when refused: nothing is created or kept.
    bool start(const WriteToDiskRequest &request, const QByteArray &folder,
               const RecordingVolumes &volumes, uint8_t *record, QString *reason);
    // After a stop: the recordings of the last start whose first file is
    // under 1 MiB are removed. Returns the log line of each removal. The
    // targets stay: a second stop looks at the same recordings again.
    QStringList removeSmallRecordings() const;

    // Whether a start was accepted and no stop (nor the camera's close) has
    // come since: a recording runs.
    bool running() const { return recording; }
    void setRunning(bool on) { recording = on; }

    // The driver's callback (any thread): stores the four values.
    void storeProgress(uint32_t p, uint32_t q, uint32_t r, uint32_t s);
    std::array<uint32_t, 4> progress() const;

private:
    QVector<W2dTarget> w2dPrefixes;  // one target per volume of the last start
    bool recording = false;  // worker only
    std::atomic<uint32_t> w2dProgress[4] = {};
};

#endif
