// arvex-viewer's command line.
#ifndef ARVEX_VIEWER_VIEWOPTIONS_H
#define ARVEX_VIEWER_VIEWOPTIONS_H

#include <QString>
#include <QStringList>

#include <optional>

struct ViewerOptions {
    QString address;                // empty: the window's field keeps its default
    quint16 portBase = 0;           // 0: the library's default
    std::optional<int> rawFile;     // open this raw file at start
    bool live = false;              // start the live view at start
    QString screenshot;             // grab the window to this PNG, then quit
    int afterFrames = 1;            // ... once this many frames were shown
    int screenshotSeconds = 30;     // ... or give up (status 1) after this long

    // Something to do at start without a click.
    bool startsSession() const { return !address.isEmpty() || rawFile || live; }
};

struct ParsedOptions {
    enum class Outcome { Run, Help, Version, Error };
    Outcome outcome = Outcome::Run;
    ViewerOptions options;
    QString text;  // the help, the version or the error
};

// `arguments` with the program's name first, as QCoreApplication::arguments().
ParsedOptions parseViewerOptions(const QStringList &arguments);

#endif
