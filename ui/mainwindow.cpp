// The main window: owner of the camera and raw-file servers, with the
// adapter label, camera table, status line, log window and tray icon.
#include "mainwindow.h"

#include "camerainfotext.h"
#include "logdialog.h"
#include "logstamp.h"
#include "mainwindowui.h"
#include "optionsdialog.h"
#include "qrmapplication.h"
#include "rawfolder.h"
#include "settingsadapters.h"

#include <QAction>
#include <QCloseEvent>
#include <QColor>
#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>

// Off unless QT_LOGGING_RULES="arvex.window.debug=true": lets a test that
// drives the real program wait for the window's states.
Q_LOGGING_CATEGORY(lcWindow, "arvex.window", QtInfoMsg)

namespace {

// Every caller dereferences the result, so a missing application instance trips the assertion in
// debug builds instead of crashing later.
QRMApplication *application()
{
    QRMApplication *app = QRMApplication::instance();
    Q_ASSERT(app);
    return app;
}

// The same orange and alpha (192 of 255) as the adapter label's stylesheet in styleLabels, here
// for the table's label column.
const QColor kLabelColour(0xFF, 0xAA, 0x34, 192);

}  // namespace

MainWindow::MainWindow(QWidget *parent)
    : MainWindow(MainWindowOptions(), parent)
{
}

// The steps are ordered so that anything they report has somewhere to go. The log dialog exists
// before the driver options and the server start, because both may call logNotice.
MainWindow::MainWindow(const MainWindowOptions &runOptions, QWidget *parent)
    : QMainWindow(parent)
    , ui(new MainWindowUi)
    , options(runOptions)
{
    // Started first, so the stamps of logNotice count from the window's construction.
    clock.start();
    QRMApplication *app = application();
    ui->setupUi(this);

    setWindowIcon(QIcon(QStringLiteral(":/res/camera.png")));
    setStyleSheet(QStringLiteral("font: normal %1pt \"Helvetica\"; ").arg(app->fontPointSize));
    // The connections come before the servers are configured and started, so status and log lines
    // emitted during the start reach the window.
    connectSignals();
    servers.configure(options.portBase, options.logEnabled);
    setupLogDialog();
    applyDriverOptions();
    // Sets the status line to the disabled text first; a failed startServers then overwrites it
    // with startError.
    styleLabels();

    AdapterInfo adapter;
    // Servers start only for a listed adapter with a usable address. Otherwise the label asks for
    // a choice and nothing serves.
    if (usableAdapter(app->netAdapter, &adapter)) {
        ui->netAdpLbl->setText(
            adapterLabelText(QString::fromLatin1(adapter.description), adapter.ipAddress));
        startServers(adapter);
    } else {
        showNoAdapter();
    }

    setupCameraTable();
    exitRequested = false;
    setupTray();
    // Fills the camera table from a first enumeration once the table exists.
    OnEnumerate();
}

void MainWindow::connectSignals()
{
    connect(ui->btnExit, &QPushButton::clicked, this, &MainWindow::requestExit);
    connect(ui->btnEnum, &QPushButton::clicked, this, &MainWindow::OnEnumerate);
    connect(ui->btnOptions, &QPushButton::clicked, this, &MainWindow::OnOptions);
    connect(ui->btnLog, &QPushButton::clicked, this, &MainWindow::OnLog);
    // Only the camera server drives the status line. The raw-file server's status is read only
    // when closing, through rawFileClientActive.
    connect(&cameraServer, &QCameraMonitor::statusChanged, this, &MainWindow::OnStatusChanged);
    // The plain lines: the log window folds runs of equal messages, which
    // needs the message apart from its stamp.
    connect(&cameraServer, &QCameraMonitor::plainLog, this, &MainWindow::OnShowLog);
    connect(&cameraServer, &QCameraMonitor::rawFolderChange, this, &MainWindow::OnRawFolderChange);
    // Both servers' lines go to the same log window, through the same splitting slot.
    connect(&rawFileServer, &QCameraMonitor::plainLog, this, &MainWindow::OnShowLog);
}

void MainWindow::setupLogDialog()
{
    const QRMApplication *app = application();
    // Parented to the window, so it is deleted with it. logNotice dereferences it, so this must
    // run before any notice.
    logDialog = new LogDialog(this);
    logDialog->setGeometry(app->scalePixels(100), app->scalePixels(100), app->scalePixels(540),
                           app->scalePixels(640));
    logDialog->hide();
    // setLogChecked emits nothing, so the servers keep the logging state that configure gave them.
    logDialog->setLogChecked(options.logEnabled);
    // Closing the log window with its Exit button or Escape unchecks the Log button. OnLog,
    // closeEvent and restoreWindows all decide by that button.
    connect(logDialog, &QDialog::rejected, this, [this] { ui->btnLog->setChecked(false); });
    // The one box switches both servers' logging together.
    connect(logDialog, &LogDialog::enableLog, this, [this](bool enabled) {
        cameraServer.setLogEnabled(enabled);
        rawFileServer.setLogEnabled(enabled);
    });
}

void MainWindow::applyDriverOptions()
{
    // Both monitors have initialised the driver by now, so its options stay set.
    if (options.simCameras) {
        // A non-zero result is the driver's refusal status. It is logged with the camera count,
        // and zero passes silently.
        if (const uint32_t result = servers.setSimCameras(*options.simCameras))
            logNotice(tr("The simulated driver refused %1 cameras (status %2).")
                          .arg(*options.simCameras)
                          .arg(result));
    }
    applyDownloadFolder(application()->downloadFolder);
}

void MainWindow::styleLabels()
{
    ui->statusLbl->setText(statusText(StatusDisabled));
    ui->statusLbl->setStyleSheet(QStringLiteral(
        "QLabel { color:#fff; font-weight:bold; background-color: rgba(64,64,64,128); "
        "border:none; border-radius:0px; text-align: center center; }"));
    ui->netAdpLbl->setStyleSheet(
        QStringLiteral("QLabel { color: rgba(255,170,52,192); font-weight:bold; }"));
}

// Column 0 holds the translated labels and column 1 the values, which OnEnumerate fills.
void MainWindow::setupCameraTable()
{
    QTableWidget *table = ui->camTable;
    table->clear();
    table->setColumnCount(2);
    table->setStyleSheet(QStringLiteral("QTableWidget { border: none; }"));
    table->setRowCount(kCameraTableRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const QStringList labels = cameraTableLabels();
    for (int row = 0; row < kCameraTableRows; ++row) {
        auto *label = new QTableWidgetItem(tr(labels.at(row).toLatin1().constData()));
        label->setForeground(kLabelColour);
        table->setItem(row, 0, label);
        // An empty value item is created for each row so that OnEnumerate's item lookup always
        // finds one to set.
        table->setItem(row, 1, new QTableWidgetItem(QString()));
    }
}

MainWindow::~MainWindow()
{
    // Every quitting path has stopped the servers already; a window destroyed
    // without that (a test, an early return) must not leave threads behind,
    // nor have their last status reach widgets that are gone.
    cameraServer.disconnect(this);
    rawFileServer.disconnect(this);
    stopServers();
    delete ui;
}

void MainWindow::requestExit()
{
    // The flag makes closeEvent quit instead of hiding to the tray or minimising.
    exitRequested = true;
    close();
}

void MainWindow::resizeEvent(QResizeEvent *)
{
    applyTableLayout();
}

void MainWindow::showEvent(QShowEvent *)
{
    applyTableLayout();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Quits when Exit was asked for, when the program already quit, or when nothing would be lost.
    // Nothing is lost when no camera is listed and no raw-file client is connected, resending or
    // holding open files. With one camera listed, closing only hides the window.
    const bool quit = exitRequested || quitDone
        || (cameraServer.cameraTable().isEmpty() && !rawFileClientActive());
    if (quit) {
        quitProgram();
        event->accept();
        return;
    }

    // Ignoring the event keeps the window and the servers alive.
    event->ignore();
    if (trayAvailable) {
        hide();
        // The log window goes along only when the Log button says it is open; restoreWindows
        // brings it back by the same test.
        if (ui->btnLog->isChecked())
            logDialog->hide();
        trayIcon->showMessage(QStringLiteral("Arvex Remote Control"),
                              tr("The program will keep running in the system tray. To "
                                 "terminate it, choose 'Exit' in the context menu."),
                              QSystemTrayIcon::Information, 3000);
        return;
    }
    // Hidden without a tray there would be no way back to the window.
    showMinimized();
    if (ui->btnLog->isChecked())
        logDialog->showMinimized();
    logNotice(tr("No system tray: the window is minimised and the servers keep running. "
                 "To terminate the program, choose 'Exit'."));
}

void MainWindow::OnEnumerate()
{
    // Enumerates synchronously, then reads the resulting table. Only the first camera's values are
    // shown.
    cameraServer.enumerateCameras();
    const QVector<QByteArray> cameras = cameraServer.cameraTable();
    // With no camera the list is empty, and values.value gives an empty string for each row, which
    // clears the value column.
    const QStringList values = cameras.isEmpty() ? QStringList() : cameraTableValues(cameras.first());
    for (int row = 0; row < kCameraTableRows; ++row) {
        if (QTableWidgetItem *item = ui->camTable->item(row, 1))
            item->setText(values.value(row));
    }
}

void MainWindow::OnOptions()
{
    QRMApplication *app = application();
    OptionsDialog dialog(app->netAdapter, app->downloadFolder, app->netPerformance,
                         app->imageFormat, app->allow, this);
    qCDebug(lcWindow, "options dialog open");
    // A cancelled dialog changes nothing. The same holds when the program quit while the dialog's
    // own event loop ran, for example through the tray's Exit.
    if (dialog.exec() != QDialog::Accepted || quitDone)
        return;

    const QString name = dialog.selectedAdapterName();
    // Compared before netAdapter is overwritten below.
    const bool changed = name != app->netAdapter;
    AdapterInfo adapter;
    const bool usable = usableAdapter(name, &adapter);

    // The choices are stored even when the adapter is unusable, so they are saved and shown next
    // time.
    app->netAdapter = name;
    app->netPerformance = dialog.selectedPerformance();
    app->imageFormat = dialog.selectedImageFormat();
    app->downloadFolder = dialog.selectedFolder();
    // The folder goes to the driver at once, whatever state the servers are in.
    applyDownloadFolder(app->downloadFolder);
    const QString allow = dialog.selectedAllow();
    const bool allowChanged = allow != app->allow;
    app->allow = allow;

    if (!usable) {
        stopServers();
        showNoAdapter();
        return;
    }
    ui->netAdpLbl->setText(
        adapterLabelText(QString::fromLatin1(adapter.description), adapter.ipAddress));

    // A different adapter always means a full restart on the new address.
    if (changed) {
        stopServers();
        startServers(adapter);
    } else if (!cameraServer.isRunning() || !rawFileServer.isRunning()) {
        // Same adapter, but a server is not serving (its start failed): try again.
        stopServers();
        startServers(adapter);
    } else {
        // Both servers run on the same adapter, so the transfer options are pushed to them without
        // a restart.
        cameraServer.setTransferOptions(app->netPerformance, app->imageFormat);
        rawFileServer.setTransferOptions(app->netPerformance, app->imageFormat);
        // The running servers keep their clients; the list applies from the
        // next datagram on.
        if (allowChanged) {
            if (const std::optional<AllowList> list = AllowList::fromText(allow)) {
                servers.setAllowList(*list);
            } else {
                stopServers();
                startServers(adapter);  // says why it does not serve
            }
        }
    }
}

void MainWindow::OnLog()
{
    // A minimised window is restored, a visible one is hidden and a hidden one is shown. The
    // button then mirrors the result.
    if (logDialog->isMinimized())
        logDialog->showNormal();
    else if (logDialog->isVisible())
        logDialog->hide();
    else
        logDialog->show();
    ui->btnLog->setChecked(logDialog->isVisible());
}

void MainWindow::OnStatusChanged(int status)
{
    // While startError is set it replaces every status. startServers and showNoAdapter clear it.
    ui->statusLbl->setText(startError.isEmpty() ? statusText(status) : startError);
}

void MainWindow::OnShowLog(const QString &line)
{
    // The stamp is split from the message so that LogDialog can fold repeats by the message alone.
    const LogLine split = splitPlainLogLine(line);
    logDialog->appendLine(split.stamp, split.text);
}

void MainWindow::OnRawFolderChange(const QString &folder)
{
    QString reason;
    // On success the helper updates the application's download folder through the pointer. A
    // refusal is only logged.
    if (!applyRawFolderChange(folder, &application()->downloadFolder, &reason))
        logNotice(tr("New download folder refused: %1").arg(reason));
}

void MainWindow::ShowMainWindow()
{
    setWindowOpacity(1.0);
    QRMApplication *app = application();
    // On the first run the options dialog opens once, so an adapter can be chosen; the flag is
    // cleared afterwards.
    if (app->firstTime) {
        OnOptions();
        app->firstTime = false;
    }
}

void MainWindow::setupTray()
{
    trayMenu = new QMenu(this);
    trayMenu->addAction(tr("&Restore"), this, &MainWindow::restoreWindows);
    trayMenu->addAction(tr("&About..."), this, &MainWindow::showAbout);
    trayMenu->addSeparator();
    trayMenu->addAction(tr("&Exit"), this, &MainWindow::requestExit);

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(trayMenu);
    trayIcon->setIcon(QIcon(QStringLiteral(":/res/trayicon.png")));
    // Only a plain click restores the windows; the context menu handles the rest.
    connect(trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    restoreWindows();
            });

    // Auto asks the platform. Available and None fix the answer whatever the platform says.
    switch (options.tray) {
    case MainWindowOptions::Tray::Auto:
        trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
        break;
    case MainWindowOptions::Tray::Available:
        trayAvailable = true;
        break;
    case MainWindowOptions::Tray::None:
        trayAvailable = false;
        break;
    }
    // Without a tray the icon stays hidden, and closeEvent minimises instead of hiding.
    if (trayAvailable)
        trayIcon->setVisible(true);
}

void MainWindow::restoreWindows()
{
    showNormal();
    if (ui->btnLog->isChecked())
        logDialog->showNormal();
}

void MainWindow::showAbout()
{
    // The windows are restored first, so the box opens over a visible window.
    restoreWindows();
    QMessageBox box(this);
    box.setStyleSheet(
        QStringLiteral("QPushButton { padding: 2px; min-width: 60px; min-height: 22px; }"));
    box.setWindowTitle(tr("About Arvex Remote"));
    box.setTextFormat(Qt::RichText);
    box.setText(aboutText());
    box.setIconPixmap(QPixmap(QStringLiteral(":/res/camera.png")));
    box.exec();
}

void MainWindow::startServers(const AdapterInfo &adapter)
{
    const QRMApplication *app = application();
    // Cleared first, so a start that succeeds lets the servers' status show again.
    startError.clear();
    QString reason;
    // A list that does not read (an edited settings file) serves nobody
    // rather than everyone.
    const std::optional<AllowList> allowed = AllowList::fromText(app->allow, &reason);
    // An unreadable list stops the start before any server runs. The reason goes to both the
    // status line and the log.
    if (!allowed) {
        startError = tr("Not serving: the allowed clients do not read: %1").arg(reason);
        ui->statusLbl->setText(startError);
        logNotice(startError);
        return;
    }
    servers.setAllowList(*allowed);
    // A refused volume set is only logged; the servers still start.
    if (!servers.setVolumes(volumesForStart(), &reason))
        logNotice(tr("Recording volumes refused: %1").arg(reason));
    // A failure puts its reason on the status line through startError.
    if (!servers.start(adapter, app->netPerformance, app->imageFormat,
                       ServerPair::Policy::EachOnItsOwn, &reason)) {
        startError = tr("Not serving: %1").arg(reason);
        ui->statusLbl->setText(startError);
    }
}

void MainWindow::stopServers()
{
    servers.stop();
}

bool MainWindow::usableAdapter(const QString &name, AdapterInfo *out) const
{
    // Evaluation short-circuits: an empty name is never looked up, and the address is checked only
    // after the lookup has filled out.
    return !name.isEmpty() && lookUpAdapter(name, out) && isUsableAdapterAddress(out->ipAddress);
}

void MainWindow::showNoAdapter()
{
    // Clears startError so that later statuses show again.
    startError.clear();
    ui->netAdpLbl->setText(tr("Select a valid network adapter"));
}

void MainWindow::applyDownloadFolder(const QString &folder)
{
    QString reason;
    if (!setDriverRawFolder(folder, &reason))
        logNotice(tr("Download folder not handed to the driver: %1").arg(reason));
}

RecordingVolumes MainWindow::volumesForStart() const
{
    const RecordingVolumes volumes = ::volumesForStart(options.volumes, application()->downloadFolder);
    // The default volume is ours to create; given ones are the user's.
    if (options.volumes.isEmpty())
        QDir().mkpath(volumes.first().folder);
    return volumes;
}

void MainWindow::applyTableLayout()
{
    QTableWidget *table = ui->camTable;
    const int w = table->width();
    const int h = table->height();
    const int headerHeight = table->horizontalHeader()->geometry().height();
    // The two columns split the width, less a few pixels. For w = 301: column 0 is 150 - 2 = 148
    // and column 1 is 301 - 150 - 4 = 147.
    table->setColumnWidth(0, w / 2 - 2);
    table->setColumnWidth(1, w - w / 2 - 4);
    const int rows = table->rowCount();
    // Guards the division below.
    if (rows == 0)
        return;
    for (int row = 0; row < rows; ++row)
        table->setRowHeight(row, (h - headerHeight) / rows - 1);
}

bool MainWindow::rawFileClientActive() const
{
    const int status = rawFileServer.currentStatus();
    return status == StatusConnected || status == StatusResending
        || rawFileServer.openRawFileCount() > 0;
}

void MainWindow::quitProgram()
{
    // closeEvent can reach this more than once, since quitDone itself makes it quit. Only the
    // first call stops, saves and hides.
    if (quitDone)
        return;
    quitDone = true;
    if (cameraServer.isRunning())
        cameraServer.stopServer();
    if (rawFileServer.isRunning())
        rawFileServer.stopServer();
    // The settings are saved after both servers have stopped.
    application()->saveSettings();
    logDialog->hide();
    trayIcon->hide();
    // Only a window that owns the program ends the event loop.
    if (options.quitApplication)
        QCoreApplication::quit();
}

void MainWindow::logNotice(const QString &text)
{
    // The stamp is the time elapsed since the window's construction.
    logDialog->appendLine(formatLogStamp(std::chrono::milliseconds(clock.elapsed())), text);
}
