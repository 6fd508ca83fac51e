// Write-to-disk targets, clean-up and progress.
#include "writetodiskstate.h"

#include "clientpaths.h"
#include "w2dvolumes.h"

bool WriteToDiskState::start(const WriteToDiskRequest &request, const QByteArray &folder,
                             const RecordingVolumes &volumes, uint8_t *record, QString *reason)
{
    const QString letters = chooseW2dVolumes(request.volumeCount, request.volumeChoice, volumes);
    // Empty means no volume passed volumeUsable, neither for the requested letters nor for the
    // fallback.
    if (letters.isEmpty()) {
        // Never a guess outside the volumes: the start is refused.
        *reason = volumes.isEmpty() ? QStringLiteral("no recording volume")
                                    : QStringLiteral("no recording volume is usable");
        return false;
    }
    // The folder is checked against the chosen letters before any target is prepared.
    const W2dFolder checked = validateW2dFolder(folder, letters);
    if (!checked.ok) {
        *reason = checked.reason;
        return false;
    }
    QVector<W2dTarget> prepared;
    if (!prepareW2dTargets(letters, checked.relative, volumes, &prepared, reason))
        return false;
    // Targets are replaced only after every check has passed, so a refused start keeps the
    // previous start's targets for removeSmallRecordings.
    w2dPrefixes = prepared;
    buildW2dRecord(record, int32_t(request.passThrough), int32_t(request.options), letters,
                   checked.relative.toLatin1());
    // Zeroed after the record is built, so progress() reads zeros until the driver's next
    // callback.
    for (std::atomic<uint32_t> &value : w2dProgress)
        value = 0;
    return true;
}

QStringList WriteToDiskState::removeSmallRecordings() const
{
    QStringList lines;
    for (const W2dTarget &target : w2dPrefixes) {
        for (const QString &path : removeSmallRecording(target)) {
            // removeSmallRecording yields the paths it removed. One equal to the target's folder
            // is logged as a directory, any other as a file.
            lines << (path == target.folder ? QStringLiteral("Remove dir %1").arg(path)
                                            : QStringLiteral("Remove file %1").arg(path));
        }
    }
    return lines;
}

void WriteToDiskState::storeProgress(uint32_t p, uint32_t q, uint32_t r, uint32_t s)
{
    // Each value is its own atomic store, so progress() reads each value whole but not all four as
    // one unit.
    w2dProgress[0] = p;
    w2dProgress[1] = q;
    w2dProgress[2] = r;
    w2dProgress[3] = s;
}

std::array<uint32_t, 4> WriteToDiskState::progress() const
{
    return {w2dProgress[0], w2dProgress[1], w2dProgress[2], w2dProgress[3]};
}
