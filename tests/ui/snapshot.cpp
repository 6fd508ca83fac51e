// Draws the windows as a person sees them into PNG files, for looking at the
// theme under a real X server: xvfb-run arvex_ui_snapshot OUTPUT_DIR
#include "camerainfotext.h"
#include "logdialog.h"
#include "logstamp.h"
#include "mainwindow.h"
#include "optionsdialog.h"
#include "uitestkit.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

// Shows the widget and waits until the window system has exposed it, so that grab() paints what is
// on screen. Then it writes the grab as a PNG under dir. Returns false if exposure times out or
// the image cannot be saved.
bool save(QWidget *widget, const QDir &dir, const QString &name)
{
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget))
        return false;
    return widget->grab().save(dir.filePath(name));
}

}  // namespace

int main(int argc, char **argv)
{
    uitest::isolateStorage();
    QRMApplication app(argc, argv);
    app.initApplication();
    uitest::installDriver();
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    uitest::useAdapters(uitest::loopbackPair());
    uitest::useCameras({uitest::cameraRecord(52, 1234567890u, 0x01020A1F, 7, 0x00030102)});
    app.netAdapter = QStringLiteral("lo-a");

    MainWindowOptions options;
    options.portBase = 47900;
    options.logEnabled = true;
    MainWindow window(options);
    // Sets the connected status before the grab, so the status line in the picture shows that
    // state.
    window.OnStatusChanged(StatusConnected);
    // ok gathers the result of every save, so a single failed picture makes the program exit with
    // 1.
    bool ok = save(&window, dir, QStringLiteral("mainwindow.png"));

    OptionsDialog dialog(app.netAdapter, QStringLiteral("/home/user/recordings"), 4, 1,
                         QStringLiteral("192.168.10.0/24"), &window);
    ok &= save(&dialog, dir, QStringLiteral("options.png"));
    dialog.hide();

    LogDialog log(&window);
    log.resize(540, 300);
    // Thirty alternating lines are followed by 500 equal lines stamped 1 ms apart. The picture
    // then shows the log after a long run of repeats, which the log window folds into one counted
    // line.
    for (int i = 0; i < 30; ++i)
        log.appendLine(formatLogStamp(std::chrono::milliseconds(i * 1234)),
                       QStringLiteral("Enumerate Vantrel - Found %1 cameras.").arg(i % 2));
    for (int i = 0; i < 500; ++i)
        log.appendLine(formatLogStamp(std::chrono::milliseconds(40000 + i)),
                       QStringLiteral("Unknown Command: 77"));
    // Gives the event loop a turn, so the appended lines reach the log window before it is ticked
    // and grabbed.
    QCoreApplication::processEvents();
    log.setLogChecked(true);
    ok &= save(&log, dir, QStringLiteral("log.png"));
    log.hide();

    QMessageBox *box = app.createMessageBox(
        QStringLiteral("Another instance of Arvex control is already running."),
        MsgWarning | MsgYesNo, &window);
    ok &= save(box, dir, QStringLiteral("messagebox.png"));
    // The box comes from createMessageBox as a heap object, so it is deleted here once its picture
    // is taken.
    delete box;

    QMessageBox about(&window);
    about.setTextFormat(Qt::RichText);
    about.setText(aboutText());
    about.setIconPixmap(QPixmap(QStringLiteral(":/res/camera.png")));
    ok &= save(&about, dir, QStringLiteral("about.png"));
    // Ends through requestExit, which stops both servers and stores the settings, as the main
    // window tests check.
    window.requestExit();
    return ok ? 0 : 1;
}
