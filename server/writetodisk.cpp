// Write-to-disk and saving recordings: CMD_WRITE_TO_DISK (start and stop),
// CMD_SAVE_RAW_FILE and the driver's write-to-disk progress callback. Every
// path a client names is confined to the recording volumes before anything
// is created or the driver is called.
#include "qcameramonitor.h"

#include "clientpaths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace {

// The text of a client path for a log line.
QString quoted(const QByteArray &text)
{
    return QLatin1Char('"') + QString::fromLatin1(text) + QLatin1Char('"');
}

// The path field at 80, or why it is refused: no NUL inside its 512 bytes
// (a datagram ending before one counts), or text behind its NUL.
std::optional<QByteArray> pathField(const MonitorRequest &request, QString *reason)
{
    const auto text = decodePathField(request.data, request.length);
    if (!text) {
        *reason = QStringLiteral("no NUL within its %1 bytes").arg(kPathFieldSize);
        return std::nullopt;
    }
    if (!pathFieldPadded(request.data, request.length)) {
        *reason = QStringLiteral("%1 has text behind its NUL").arg(quoted(*text));
        return std::nullopt;
    }
    return text;
}

bool endsWithSeparator(const QByteArray &text)
{
    return text.endsWith('/') || text.endsWith('\\');
}

// Where a save goes: the file, the folder announced for its first
// `folderChars` characters, and whether the path names a folder.
struct SaveTarget {
    ResolvedPath file;
    ResolvedPath announced;  // checked only when a folder is announced
    bool namesFolder = false;
};

// Resolves a save's path inside the volumes; nothing with `why` when refused.
std::optional<SaveTarget> resolveSave(const QByteArray &path, bool announce, uint32_t folderChars,
                                      const RecordingVolumes &volumes, QString *why)
{
    SaveTarget target;
    target.file = resolveClientPath(path, volumes);
    if (!target.file.ok) {
        *why = QStringLiteral("path %1: %2").arg(quoted(path), target.file.reason);
        return std::nullopt;
    }
    // Checked before anything is made: a refused announcement creates nothing.
    if (announce) {
        const QByteArray head =
            path.left(int(std::min<uint32_t>(folderChars, uint32_t(path.size()))));
        target.announced = resolveClientPath(head, volumes);
        if (!target.announced.ok) {
            *why = QStringLiteral("folder %1: %2").arg(quoted(head), target.announced.reason);
            return std::nullopt;
        }
    }
    // A path naming a folder (a trailing separator, or the volume itself)
    // keeps naming it: that folder is made and the driver's create fails,
    // rather than a file being written under a name the client did not give
    // and the volume's parent being "created".
    const RecordingVolume *volume = findVolume(volumes, target.file.volume);
    target.namesFolder = endsWithSeparator(path)
                         || (volume && target.file.absolute == QDir::cleanPath(volume->folder));
    return target;
}

}  // namespace

CommandOutcome QCameraMonitor::handleWriteToDisk(const MonitorRequest &request)
{
    const WriteToDiskRequest w2d = decodeWriteToDiskRequest(request.data, request.length);
    if (w2d.start == 0) {
        stopWriteToDisk();
        return CommandOutcome::AckOk;
    }
    auto refuse = [&](const QString &why) {
        writeLog(QStringLiteral("Write-to-disk refused: %1.").arg(why));
        sendAck(request, RESULT_REFUSED);
        return CommandOutcome::Handled;
    };
    // Before anything is chosen or made: a second start would end the running
    // recording and leave its file behind unfinished.
    if (writeToDisk.running())
        return refuse(QStringLiteral("a recording is running; stop it first"));
    QString reason;
    const auto folder = pathField(request, &reason);
    if (!folder)
        return refuse(QStringLiteral("the folder path: ") + reason);
    uint8_t record[kW2dRecordSize];
    if (!writeToDisk.start(w2d, *folder, recordingVolumes, record, &reason))
        return refuse(QStringLiteral("folder %1: %2").arg(quoted(*folder), reason));
    writeLog(QStringLiteral("Start W2D: %1 Volumes - Folder: %2 - Opt:%3")
                 .arg(decodeW2dRecord(record).volumeCount)
                 .arg(QString::fromLatin1(*folder))
                 .arg(w2d.options));
    const uint32_t result =
        currentDevice()->setWriteToDisk(w2d.start, record, &QCameraMonitor::onW2dProgress, this);
    if (result != 0)
        return refuse(QStringLiteral("the driver refused the start (status %1)").arg(result));
    writeToDisk.setRunning(true);
    return CommandOutcome::AckOk;
}

void QCameraMonitor::stopWriteToDisk()
{
    writeLog(QStringLiteral("Stop W2D."));
    uint8_t record[kW2dRecordSize] = {};
    currentDevice()->setWriteToDisk(0, record, &QCameraMonitor::onW2dProgress, this);
    writeToDisk.setRunning(false);
    for (const QString &line : writeToDisk.removeSmallRecordings())
        writeLog(line);
}

void QCameraMonitor::onW2dProgress(void *context, uint32_t p, uint32_t q, uint32_t r, uint32_t s)
{
    static_cast<QCameraMonitor *>(context)->writeToDisk.storeProgress(p, q, r, s);
}

CommandOutcome QCameraMonitor::handleSaveRawFile(const MonitorRequest &request)
{
    const SaveRawFileRequest save = decodeSaveRawFileRequest(request.data, request.length);
    auto refuse = [&](const QString &why) {
        writeLog(QStringLiteral("Save raw file refused: %1.").arg(why));
        sendAck(request, RESULT_REFUSED);
        return CommandOutcome::Handled;
    };
    QString reason;
    const auto path = pathField(request, &reason);
    if (!path)
        return refuse(QStringLiteral("the path: ") + reason);
    const bool announce = save.b == 0 && save.folderChars != 0;
    const auto target = resolveSave(*path, announce, save.folderChars, recordingVolumes, &reason);
    if (!target)
        return refuse(reason);
    const QString &file = target->file.absolute;
    if (save.b == 0) {
        // A failure shows when the driver cannot create the file.
        QDir().mkpath(target->namesFolder ? file : QFileInfo(file).path());
        if (announce)
            emit rawFolderChange(target->announced.absolute);
    }
    const QString named = target->namesFolder ? file + QLatin1Char('/') : file;
    const QByteArray latin1 = named.toLatin1();
    const uint32_t result =
        currentDevice()->saveToFile(latin1.constData(), 0, 0, save.from, save.b, save.count);
    if (result != 0)
        writeLog(QStringLiteral("Save raw file: the driver could not save %1 (status %2).")
                     .arg(named)
                     .arg(result));
    return CommandOutcome::AckOk;
}
