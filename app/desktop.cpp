// The windowed program from start to the end of its event loop: application
// object, single instance, command-line overrides, splash, main window.
#include "desktop.h"

#include "headless.h"
#include "mainwindow.h"
#include "qrmapplication.h"
#include "serverstart.h"
#include "singleinstanceguard.h"
#include "stopsignals.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QSplashScreen>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kSplashMs = 2000;

void printError(const QString &text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Platforms on which nobody could see or dismiss a message box.
bool platformShowsWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// The settings a command line replaces for this run; false on an address
// that no adapter has.
bool overridesFrom(const RunOptions &options, SettingsOverrides *overrides, QString *error)
{
    if (options.listen) {
        AdapterInfo adapter;
        if (!adapterForAddress(*options.listen, &adapter, error))
            return false;
        overrides->netAdapter = QString::fromLatin1(adapter.name);
    }
    overrides->netPerformance = options.netPerformance;
    overrides->imageFormat = options.imageFormat;
    overrides->downloadFolder = options.downloadFolder;
    overrides->allow = options.allow;
    return true;
}

// A second copy says so and ends; true when this copy may run.
bool firstInstance(QRMApplication &app, SingleInstanceGuard &guard)
{
    if (guard.created)
        return true;
    const QString text = QStringLiteral("Another instance of Arvex control is already running.");
    printError(text);
    if (platformShowsWindows())
        app.showMessageBox(text, MsgWarning, nullptr);
    guard.release();
    return false;
}

// --driver and the settings the command line replaces; false (the reason
// printed) when the program cannot go on.
bool applyCommandLine(QRMApplication &app, const RunOptions &options)
{
    SettingsOverrides overrides;
    QString error;
    if (!useRunDriver(options, &error) || !overridesFrom(options, &overrides, &error)) {
        printError(QStringLiteral("arvex-remote: %1").arg(error));
        return false;
    }
    app.setOverrides(overrides);
    return true;
}

MainWindowOptions windowOptionsFrom(const RunOptions &options)
{
    MainWindowOptions windowOptions;
    windowOptions.portBase = options.portBase;
    windowOptions.volumes = options.volumes;
    windowOptions.logEnabled = options.log;
    windowOptions.quitApplication = true;
    if (!options.driverPath)
        windowOptions.simCameras = options.simCameras;
    return windowOptions;
}

// The window is shown invisible behind the splash; both become what they
// should be after kSplashMs.
QSplashScreen *showBehindSplash(QRMApplication &app, MainWindow *window)
{
    const QPixmap pixmap(QStringLiteral(":/res/splash.png"));
    auto *splash = new QSplashScreen(QPixmap());
    window->setWindowOpacity(0.0);
    window->show();
    splash->setPixmap(pixmap.scaled(app.scalePixels(pixmap.width()),
                                    app.scalePixels(pixmap.height()), Qt::IgnoreAspectRatio,
                                    Qt::SmoothTransformation));
    splash->show();
    QTimer::singleShot(kSplashMs, splash, &QSplashScreen::close);
    QTimer::singleShot(kSplashMs, window, &MainWindow::ShowMainWindow);
    return splash;
}

}  // namespace

int runDesktop(int &argc, char **argv, const RunOptions &options)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QRMApplication app(argc, argv);
    app.initApplication();

    SingleInstanceGuard guard(SingleInstanceGuard::programKey(options.portBase));
    if (!firstInstance(app, guard))
        return kExitClean;
    if (!applyCommandLine(app, options))
        return kExitBadSetup;

    StopSignals stopSignals;
    QString error;
    if (!stopSignals.install(&error))
        printError(QStringLiteral("arvex-remote: %1; Ctrl-C will not save the settings").arg(error));

    auto *window = new MainWindow(windowOptionsFrom(options));
    // A signal quits exactly as Exit does: servers stopped, settings saved.
    QObject::connect(&stopSignals, &StopSignals::stopRequested, window, &MainWindow::requestExit);
    QSplashScreen *splash = showBehindSplash(app, window);

    const int result = app.exec();

    delete splash;
    delete window;
    guard.release();
    return result;
}
