// Command-line options of arvex-remote, parsed by a pure function.
//
// PUBLIC CONTRACT (used by the headless runner and the desktop program).
// Options override the stored settings for one run and are never saved.
#ifndef ARVEX_APP_RUNOPTIONS_H
#define ARVEX_APP_RUNOPTIONS_H

#include "ports.h"
#include "recordingvolumes.h"

#include <QString>
#include <QStringList>

#include <optional>

struct RunOptions {
    bool headless = false;
    bool help = false;
    bool version = false;
    bool log = false;
    std::optional<QString> listen;          // IPv4 address of the adapter to serve on
    quint16 portBase = kDefaultPortBase;
    int simCameras = 1;                     // 0..4
    std::optional<QString> downloadFolder;
    RecordingVolumes volumes;               // --volume L=DIR, repeatable
    std::optional<QString> driverPath;    // a path, or a name such as "aravis"
    QStringList cameraNames;                // --camera NAME, repeatable: option 8
    std::optional<int> imageFormat;         // 0..2
    std::optional<int> netPerformance;      // 0..1000000 microseconds
    std::optional<QString> configFile;      // --config, already applied
    // --allow CIDR[,CIDR...], repeatable (the lists add up), as AllowList
    // writes it; unset: the stored list (window) or everyone (headless).
    std::optional<QString> allow;
};

// Parses argv[1..], with the keys of the --config file where the command
// line does not give them. On a bad option or value returns false with a
// message naming it (for a file: "FILE:LINE: ...") in `error`; `options` is
// then left as it was.
bool parseRunOptions(const QStringList &arguments, RunOptions *options, QString *error);
// The --help text, written from the same option table the parser uses.
QString runOptionsHelp();
// The --version text.
QString runOptionsVersion();

#endif
