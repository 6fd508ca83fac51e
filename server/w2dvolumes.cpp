// Volume choice of write-to-disk.
#include "w2dvolumes.h"

#include <QFileInfo>

// The default usability test for chooseW2dVolumes. A missing folder, a path that is a plain file,
// or a folder that cannot be written all make the volume unusable.
bool volumeUsable(const RecordingVolume &volume)
{
    const QFileInfo info(volume.folder);
    return info.isDir() && info.isWritable();
}

QString chooseW2dVolumes(uint32_t requested, uint32_t choice, const RecordingVolumes &volumes,
                         const std::function<bool(const RecordingVolume &)> &usable)
{
    QString chosen;
    // The decoded letters drive the outer loop, so chosen follows slot order, not the order of
    // volumes. A letter with no usable volume is skipped and no other volume takes its slot.
    for (const QChar letter : decodeVolumeChoice(requested, choice)) {
        for (const RecordingVolume &v : volumes) {
            // Two slots on one volume would have two writers on one file.
            if (v.letter == letter && !chosen.contains(letter) && usable(v))
                chosen.append(letter);
        }
    }
    // Runs only when no decoded letter matched. It takes the first usable volume in the order of
    // volumes, or leaves the result empty.
    if (chosen.isEmpty()) {
        for (const RecordingVolume &v : volumes) {
            if (usable(v)) {
                chosen.append(v.letter);
                break;
            }
        }
    }
    return chosen;
}
