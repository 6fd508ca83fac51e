// arvex-viewer: a window on the cameras and raw files of an Arvex server.
#include "screenshotrun.h"
#include "viewerwindow.h"
#include "viewerstyle.h"
#include "viewoptions.h"

#include <arvex/client.h>

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

// Qt aborts without a display; say so plainly instead.
bool displayAvailable()
{
    // QT_QPA_PLATFORM counts as a display because a platform such as offscreen needs no window
    // system.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    // Options are parsed under a short-lived QCoreApplication that is destroyed at the end of the
    // block, before QApplication is made, so only one application object exists at a time.
    ParsedOptions parsed;
    {
        // Help, version and refusals need no display.
        QCoreApplication parsing(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("arvex-viewer"));
        parsed = parseViewerOptions(QCoreApplication::arguments());
    }
    switch (parsed.outcome) {
    case ParsedOptions::Outcome::Help:
    case ParsedOptions::Outcome::Version:
        std::fprintf(stdout, "%s\n", qPrintable(parsed.text));
        return 0;
    case ParsedOptions::Outcome::Error:
        std::fprintf(stderr, "arvex-viewer: %s (--help lists the options)\n", qPrintable(parsed.text));
        // Option errors exit with 2, a missing display with 1, and help or version with 0.
        return 2;
    case ParsedOptions::Outcome::Run:
        break;
    }
    if (!displayAvailable()) {
        std::fprintf(stderr, "arvex-viewer: no display (set DISPLAY, or QT_QPA_PLATFORM=offscreen for "
                             "--screenshot without one)\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("arvex-viewer"));
    QApplication::setApplicationVersion(QString::fromLatin1(arvex::version()));
    applyViewerStyle(app);

    ViewerWindow window;
    int status = 0;
    // shot is declared after window, so it is destroyed before the window its finished handler
    // refers to.
    std::unique_ptr<ScreenshotRun> shot;
    if (!parsed.options.screenshot.isEmpty()) {
        shot = std::make_unique<ScreenshotRun>(window, parsed.options.screenshot, parsed.options.afterFrames,
                                               parsed.options.screenshotSeconds);
        // A nonzero code is printed to stderr and kept as the exit status. Closing the window, the
        // only one, ends the event loop.
        QObject::connect(shot.get(), &ScreenshotRun::finished, &app, [&status, &window](int code, const QString &text) {
            std::fprintf(code ? stderr : stdout, "arvex-viewer: %s\n", qPrintable(text));
            status = code;
            window.close();
        });
    }
    window.show();
    window.start(parsed.options);
    const int loop = app.exec();
    // A nonzero screenshot status takes precedence over the event loop's own exit code.
    return status ? status : loop;
}
