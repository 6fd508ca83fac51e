// The write-to-disk record of the simulated driver.
#include "simw2drequest.h"

#include "w2drecord.h"
#include "volumechoice.h"

#include <QDir>

namespace sim {

namespace {

// Callers may pass a null reason; the message is then dropped.
void setReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

}  // namespace

std::optional<W2dRequest> decodeW2dRequest(const uint8_t *record, QString *reason)
{
    if (!record) {
        setReason(reason, QStringLiteral("no record"));
        return std::nullopt;
    }
    const W2dRecordFields fields = decodeW2dRecord(record);
    W2dRequest request;
    request.passThrough = fields.passThrough;
    request.options = fields.options;
    const uint32_t count = fields.volumeCount;
    // Rejecting zero and counts above kMaxW2dVolumes here keeps the slot loop inside the roots
    // table.
    if (count == 0 || count > uint32_t(kMaxW2dVolumes)) {
        setReason(reason, QStringLiteral("volume count %1 not in 1..4").arg(count));
        return std::nullopt;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const auto &slot = fields.roots[int(i)];
        const QString root = slot ? QString::fromLatin1(*slot) : QString();
        // A root must be an ASCII letter, a colon and an optional slash or backslash: "d:/" and
        // "D:" pass, while "D:x", "DE:" and non-ASCII letters fail. isLetter alone would accept
        // non-ASCII letters.
        const bool shaped = slot && (root.size() == 2 || root.size() == 3)
                            && root.at(0).unicode() < 0x80 && root.at(0).isLetter()
                            && root.at(1) == QLatin1Char(':')
                            && (root.size() == 2 || root.at(2) == QLatin1Char('\\')
                                || root.at(2) == QLatin1Char('/'));
        if (!shaped) {
            setReason(reason, QStringLiteral("volume slot %1 is not a root like \"D:\\\"").arg(i));
            return std::nullopt;
        }
        // Upper-cased so the letter matches the keys of the volumes table in w2dTargetFiles.
        request.letters.push_back(root.at(0).toUpper());
    }
    if (!fields.folder) {
        setReason(reason, QStringLiteral("folder path without NUL"));
        return std::nullopt;
    }
    const QString folder = QString::fromLatin1(*fields.folder);
    QString path = folder;
    // Both separators are accepted; after this the checks below only deal with '/'.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Refuses "/x", "\x", "C:x" and "C:\x": the folder must lie below the volume's folder.
    if (path.startsWith(QLatin1Char('/')) || (path.size() >= 2 && path[1] == QLatin1Char(':'))) {
        setReason(reason, QStringLiteral("folder path \"%1\" is not relative").arg(folder));
        return std::nullopt;
    }
    QStringList parts;
    // Empty segments, as in "a//b", are skipped and "." is dropped, but ".." anywhere is refused
    // even where it would stay inside; "run\.\take1" becomes "run/take1".
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))  {
            setReason(reason, QStringLiteral("folder path \"%1\" leaves the volume").arg(folder));
            return std::nullopt;
        }
        if (part != QLatin1String("."))
            parts << part;
    }
    // A trailing separator as in "run/" names a folder rather than a recording, and "." alone
    // leaves no parts.
    if (parts.isEmpty() || path.endsWith(QLatin1Char('/'))) {
        setReason(reason, QStringLiteral("folder path \"%1\" names no recording").arg(folder));
        return std::nullopt;
    }
    request.folder = parts.join(QLatin1Char('/'));
    return request;
}

// Fails on the first letter that has no entry or an empty folder in the table; nothing is returned
// partially.
std::optional<QStringList> w2dTargetFiles(const W2dRequest &request,
                                          const QMap<QChar, QString> &volumes, QString *reason)
{
    QStringList files;
    for (QChar letter : request.letters) {
        const auto volume = volumes.constFind(letter);
        if (volume == volumes.constEnd() || volume->isEmpty()) {
            setReason(reason, QStringLiteral("no recording volume %1").arg(letter));
            return std::nullopt;
        }
        // Joined as text: QDir::absoluteFilePath takes a folder starting with
        // ':' for a Qt resource path and returns it as it is, so that the
        // recording's folders would be made in the working directory.
        const QString file = QDir::cleanPath(QDir(*volume).absolutePath() + QLatin1Char('/')
                                             + request.folder + QStringLiteral(".00.raw"));
        // With volume "/data" and folder "run/take1" the file is "/data/run/take1.00.raw". Two
        // slots with the same letter, or letters mapped to the same folder, give one entry.
        if (!files.contains(file))
            files << file;
    }
    return files;
}

}  // namespace sim
