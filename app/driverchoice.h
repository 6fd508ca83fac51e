// Which driver arvex-remote uses: `--driver NAME` resolved through a search
// list (the library built beside the program, or installed with it), or a
// path as given; and the cameras named with --camera, handed to the driver
// as option 8. Shared by the headless runner and the windowed program.
#ifndef ARVEX_APP_DRIVERCHOICE_H
#define ARVEX_APP_DRIVERCHOICE_H

#include "drivertable.h"

#include <QString>
#include <QStringList>

#include <optional>

// The files `--driver` may mean, in the order they are tried. A value with a
// '/' or ending in ".so" is a path and the only candidate; a name N (letters,
// digits, '-', '_') is looked for as libarvex-N.so
//   1. beside the program:                       PROGRAM_DIR/libarvex-N.so
//   2. in the build tree the program came from:  PROGRAM_DIR/../drivers/N/libarvex-N.so
//   3. installed with the program:               PROGRAM_DIR/../lib/arvex/libarvex-N.so
QStringList driverLibraryCandidates(const QString &nameOrPath, const QString &programDir);

// Loads the first candidate that exists. On failure `error` says why, and
// for a name lists every place that was searched.
bool loadChosenDriver(const QString &nameOrPath, const QString &programDir, DriverTable *table,
                      QString *error);

// Option 8: the names, one per line. An empty list clears it.
bool setDriverCameraNames(const QStringList &names, QString *error,
                          const DriverTable &driver = activeDriver());

// Start-up of both programs: loads the driver of --driver (none: the
// simulated one stays), makes it the active driver and hands it the --camera
// names. False with the message for exit status 2.
bool activateChosenDriver(const std::optional<QString> &driver, const QStringList &cameraNames,
                          const QString &programDir, QString *error);

#endif
