// Resolving --driver and handing --camera names to the driver.
#include "driverchoice.h"

#include "rawfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

QStringList driverLibraryCandidates(const QString &nameOrPath, const QString &programDir)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // Anything not a bare name is the only candidate and is used as given, e.g. `./x`,
    // `libfoo.so`, or `my.driver`, whose dot fails the pattern.
    if (nameOrPath.contains(QLatin1Char('/')) || nameOrPath.endsWith(QLatin1String(".so"))
        || !name.match(nameOrPath).hasMatch())
        return {nameOrPath};
    const QString file = QStringLiteral("libarvex-%1.so").arg(nameOrPath);
    const QDir dir(programDir);
    // For `aravis` with programDir `/opt/a/bin`, the candidates are
    // `/opt/a/bin/libarvex-aravis.so`, `/opt/a/drivers/aravis/libarvex-aravis.so` and
    // `/opt/a/lib/arvex/libarvex-aravis.so`, with cleanPath folding the `..`.
    return {QDir::cleanPath(dir.filePath(file)),
            QDir::cleanPath(dir.filePath(QStringLiteral("../drivers/%1/%2").arg(nameOrPath, file))),
            QDir::cleanPath(dir.filePath(QStringLiteral("../lib/arvex/%1").arg(file)))};
}

bool loadChosenDriver(const QString &nameOrPath, const QString &programDir, DriverTable *table,
                      QString *error)
{
    const QStringList candidates = driverLibraryCandidates(nameOrPath, programDir);
    // A lone candidate is not checked for existence; any failure, a missing file included, comes
    // back from loadDriverLibrary.
    if (candidates.size() == 1)
        return loadDriverLibrary(candidates.front(), table, error);
    for (const QString &candidate : candidates) {
        // The first existing regular file is the one loaded; if that load fails, the later
        // candidates are not tried.
        if (QFileInfo(candidate).isFile())
            return loadDriverLibrary(candidate, table, error);
    }
    // Reached only when no candidate exists; `error` may be null here.
    if (error)
        *error = QStringLiteral("no driver library \"%1\" (looked for %2)")
                     .arg(nameOrPath, candidates.join(QStringLiteral(", ")));
    return false;
}

bool setDriverCameraNames(const QStringList &names, QString *error, const DriverTable &driver)
{
    QByteArray text;
    for (const QString &name : names)
        text += name.toUtf8() + '\n';
    return setDriverTextOption(driver, ARVEX_OPTION_CAMERA_NAMES, text, error);
}

bool activateChosenDriver(const std::optional<QString> &driver, const QStringList &cameraNames,
                          const QString &programDir, QString *error)
{
    // Without --driver, a --camera is an error rather than ignored; with neither option nothing
    // changes.
    if (!driver) {
        if (!cameraNames.isEmpty()) {
            *error = QStringLiteral("--camera names cameras of a driver library: give --driver "
                                    "too (for example --driver aravis)");
            return false;
        }
        return true;
    }
    DriverTable table;
    QString reason;
    if (!loadChosenDriver(*driver, programDir, &table, &reason)) {
        *error = QStringLiteral("cannot use the driver %1: %2").arg(*driver, reason);
        return false;
    }
    // The driver is made active before the names are sent, so when --camera is refused, false is
    // returned with the loaded driver already active.
    setActiveDriver(table);
    if (!cameraNames.isEmpty() && !setDriverCameraNames(cameraNames, &reason, table)) {
        *error = QStringLiteral("the driver %1 does not take --camera: %2").arg(*driver, reason);
        return false;
    }
    return true;
}
