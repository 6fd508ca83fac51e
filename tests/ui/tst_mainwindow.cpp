// The main window on real servers bound to 127.0.0.1/127.0.0.2: widgets,
// status line, camera table, options, log window, the close rules and a
// failed start.
#include "camerainfotext.h"
#include "mainwindow.h"
#include "optionsdialog.h"
#include "uitestkit.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Each case gets its own pair of ports from here on.
constexpr quint16 kPortBase = 41000;

QRMApplication *app()
{
    // init writes the settings the window reads when it is built (adapter, performance, format,
    // folder, allow list) through this instance.
    return QRMApplication::instance();
}

// True when something holds this UDP port on this address.
bool portTaken(uint32_t ip, quint16 port)
{
    // DontShareAddress makes the bind fail while any other socket holds the port. The probe closes
    // when it leaves scope, so the check itself frees the port again.
    QUdpSocket probe;
    return !probe.bind(QHostAddress(ip), port, QAbstractSocket::DontShareAddress);
}

QString logText(MainWindow &window)
{
    // The browser lives in the window's LogDialog child, and findChild searches recursively, so
    // the window finds it.
    return window.findChild<QPlainTextEdit *>("logBrowser")->toPlainText();
}

// Names every dialog shown while it lives and cancels it once it runs, so
// that a call that opens a modal dialog returns.
class DialogCanceller : public QObject
{
public:
    // Installed on qApp, the filter sees the events of every object in the program. The destructor
    // removes it, so it acts only within the canceller's scope.
    DialogCanceller() { qApp->installEventFilter(this); }
    ~DialogCanceller() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (dialog && event->type() == QEvent::Show) {
            shown << QString::fromLatin1(dialog->metaObject()->className());
            // The reject is queued, so it runs from the event loop after the show has finished.
            // This lets the modal call that opened the dialog return.
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        }
        // Returning false passes the event on, so the dialog still shows normally.
        return false;
    }
};

}  // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void widgetTree();
    void statusLine_data();
    void statusLine();
    void cameraTable();
    void startsOnTheAdapter();
    void unusableAdapter_data();
    void unusableAdapter();
    void failedStartIsShown();
    void optionsSameAdapter();
    void optionsOtherAdapter();
    void optionsCancelled();
    void allowedClients();
    void optionsWithoutAdapters();
    void rawFolderChange_data();
    void rawFolderChange();
    void logWindow();
    void closeWithoutCameraQuits();
    void closeHidesToTray();
    void closeWithoutTrayMinimises();
    void firstRunOpensOptions();
    void tableLayout();

private:
    MainWindow *makeWindow(MainWindowOptions::Tray tray = MainWindowOptions::Tray::None,
                           bool log = true);
    // Runs OnOptions and does `answer` to the dialog once it is up.
    void runOptions(MainWindow &window, const std::function<void(OptionsDialog &)> &answer);
    QString status(MainWindow &window) { return window.findChild<QLabel *>("statusLbl")->text(); }
    QString adapterLabel(MainWindow &window)
    {
        return window.findChild<QLabel *>("netAdpLbl")->text();
    }

    // unique_ptr lets cleanup destroy the window before it checks that the ports are free.
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> folder;
    // Starts at kPortBase, and init adds 10 before each case. The first case uses 41010 and 41011,
    // the next 41020 and 41021, so no two cases share ports.
    quint16 base = kPortBase;
};

void TestMainWindow::init()
{
    base = quint16(base + 10);
    // Each case gets a fresh temporary folder as its download folder. Replacing the pointer
    // removes the previous case's folder.
    folder = std::make_unique<QTemporaryDir>();
    uitest::useAdapters(uitest::loopbackPair());
    // The one camera record that the window's constructor finds when it enumerates.
    uitest::useCameras({uitest::cameraRecord(52, 1234567890u, 0x01020A1F, 7, 0x00030102)});
    app()->netAdapter = QStringLiteral("lo-a");
    app()->netPerformance = 4;
    app()->imageFormat = 0;
    // firstTime is false so that ShowMainWindow opens no options dialog, except in
    // firstRunOpensOptions, which sets it.
    app()->firstTime = false;
    app()->downloadFolder = folder->path();
    // An empty allow list stands for everyone, as the options dialog tests show.
    app()->allow.clear();
}

void TestMainWindow::cleanup()
{
    // Destroying the window must make its servers release their sockets before the port checks
    // below.
    window.reset();
    // Nothing of a case may still hold its ports.
    QVERIFY(!portTaken(uitest::kLoopbackA, base));
    QVERIFY(!portTaken(uitest::kLoopbackB, base));
}

MainWindow *TestMainWindow::makeWindow(MainWindowOptions::Tray tray, bool log)
{
    MainWindowOptions options;
    // The window's servers take base and base + 1, as startsOnTheAdapter checks.
    options.portBase = base;
    options.tray = tray;
    options.logEnabled = log;
    window = std::make_unique<MainWindow>(options);
    return window.get();
}

void TestMainWindow::runOptions(MainWindow &w, const std::function<void(OptionsDialog &)> &answer)
{
    // OnOptions runs the dialog modally and returns only after it closes. The timer fires inside
    // that modal loop every 20 ms until the OptionsDialog is the active modal widget. It then
    // stops itself, so answer runs once. If answered is still false on return, no dialog was
    // shown.
    bool answered = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<OptionsDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        answered = true;
        answer(*dialog);
    });
    poll.start();
    w.OnOptions();
    QVERIFY(answered);
}

void TestMainWindow::widgetTree()
{
    MainWindow &w = *makeWindow();
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Arvex Remote Control"));
    QCOMPARE(w.minimumSize(), QSize(370, 230));
    QCOMPARE(w.size(), QSize(370, 230));
    // The style sheet is built from the application's fontPointSize, so the check follows whatever
    // size the application set.
    QCOMPARE(w.styleSheet(), QStringLiteral("font: normal %1pt \"Helvetica\"; ").arg(app()->fontPointSize));
    QVERIFY(w.findChild<QWidget *>("centralWidget"));
    QVERIFY(w.findChild<QLayout *>("verticalLayout"));
    QVERIFY(w.findChild<QLayout *>("horizontalLayout"));

    const QList<QPair<const char *, const char *>> buttons = {
        {"btnEnum", "Find Camera"}, {"btnLog", "Log"}, {"btnOptions", "Options..."},
        {"btnExit", "Exit"}};
    for (const auto &b : buttons) {
        auto *button = w.findChild<QPushButton *>(b.first);
        QVERIFY2(button, b.first);
        QCOMPARE(button->text(), QString::fromLatin1(b.second));
    }
    // The checkable Log button toggles the log window, as logWindow exercises.
    QVERIFY(w.findChild<QPushButton *>("btnLog")->isCheckable());

    auto *table = w.findChild<QTableWidget *>("camTable");
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(table->columnCount(), 2);
    QVERIFY(table->horizontalHeader()->isHidden());
    QVERIFY(table->verticalHeader()->isHidden());
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(table->item(row, 0)->text(), cameraTableLabels().at(row));
        // This colour is the same rgba(255,170,52,192) that the options dialog gives its labels.
        QCOMPARE(table->item(row, 0)->foreground().color(), QColor(0xFF, 0xAA, 0x34, 192));
    }
}

void TestMainWindow::statusLine_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Disabled";
    QTest::newRow("1") << 1 << "Enabled";
    QTest::newRow("2") << 2 << "Waiting for remote enumeration...";
    QTest::newRow("3") << 3 << "Waiting for remote connection...";
    QTest::newRow("4") << 4 << "Connected, listening!!!";
    QTest::newRow("5") << 5 << "Sending missing segments!";
    // A value outside 0 to 5 shows "Disabled", just as 0 does.
    QTest::newRow("9") << 9 << "Disabled";
}

void TestMainWindow::statusLine()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    MainWindow &w = *makeWindow();
    // The constructor's enumeration found the camera on a running server.
    QCOMPARE(status(w), QStringLiteral("Waiting for remote enumeration..."));
    w.OnStatusChanged(value);
    QCOMPARE(status(w), text);
}

void TestMainWindow::cameraTable()
{
    MainWindow &w = *makeWindow();
    auto *table = w.findChild<QTableWidget *>("camTable");
    // The expected value cells for the record set in init, in the row order of cameraTableLabels.
    const QStringList shown = {"Vantrel Elm", "0102-0a-1f", "0003-01-02", "12-3456-7890",
                               "4 (0003-01-02)"};
    for (int row = 0; row < 5; ++row)
        QCOMPARE(table->item(row, 1)->text(), shown.at(row));

    // Only the first camera is shown.
    uitest::useCameras({uitest::cameraRecord(55, 5, 0, 2, 0x00030102),
                        uitest::cameraRecord(46, 1, 1, 1, 1)});
    // Clicking Find Camera enumerates again with the two new records. The value cells are rebuilt
    // from the first record alone.
    w.findChild<QPushButton *>("btnEnum")->click();
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Unknown camera"));
    QCOMPARE(table->item(3, 1)->text(), QStringLiteral("00-0000-0005"));
    QCOMPARE(table->item(4, 1)->text(), QStringLiteral("4294967295 (0003-01-02)"));

    // With no cameras, every value cell is emptied and the status falls back to "Enabled" instead
    // of waiting for enumeration.
    uitest::useCameras({});
    w.OnEnumerate();
    for (int row = 0; row < 5; ++row)
        QCOMPARE(table->item(row, 1)->text(), QString());
    QCOMPARE(status(w), QStringLiteral("Enabled"));
}

void TestMainWindow::startsOnTheAdapter()
{
    MainWindow &w = *makeWindow();
    // Both servers run on adapter lo-a in their own modes. Between them they hold base and base +
    // 1 on loopback A and nothing on B.
    QVERIFY(w.cameraMonitor().isRunning());
    QVERIFY(w.rawFileMonitor().isRunning());
    QCOMPARE(w.cameraMonitor().monitorMode(), CameraMode);
    QCOMPARE(w.rawFileMonitor().monitorMode(), RawFileMode);
    QVERIFY(portTaken(uitest::kLoopbackA, base));
    QVERIFY(portTaken(uitest::kLoopbackA, quint16(base + 1)));
    QVERIFY(!portTaken(uitest::kLoopbackB, base));
    QCOMPARE(adapterLabel(w), adapterLabelText(QStringLiteral("Loopback A"), uitest::kLoopbackA));
    // The raw file server was handed the download folder at start, as Latin-1 bytes.
    QCOMPARE(uitest::lastRawFolder(), folder->path().toLatin1());
}

void TestMainWindow::unusableAdapter_data()
{
    QTest::addColumn<QString>("name");
    // Three ways an adapter is unusable: no name, a name missing from the list, and eth9, which is
    // listed with address 0.
    QTest::newRow("none chosen") << "";
    QTest::newRow("not present") << "gone0";
    QTest::newRow("no IPv4 address") << "eth9";
}

void TestMainWindow::unusableAdapter()
{
    QFETCH(QString, name);
    QVector<AdapterInfo> list = uitest::loopbackPair();
    list.append(uitest::adapter("eth9", "No Address", 0));
    uitest::useAdapters(list);
    app()->netAdapter = name;
    MainWindow &w = *makeWindow();
    QCOMPARE(adapterLabel(w), QStringLiteral("Select a valid network adapter"));
    QVERIFY(!w.cameraMonitor().isRunning());
    QVERIFY(!w.rawFileMonitor().isRunning());
    QCOMPARE(status(w), QStringLiteral("Disabled"));
    QVERIFY(!portTaken(uitest::kLoopbackA, base));
}

void TestMainWindow::failedStartIsShown()
{
    QUdpSocket occupant;
    // The occupant holds base on loopback A exclusively before the window is built, so the
    // window's server cannot bind there.
    QVERIFY(occupant.bind(QHostAddress(uitest::kLoopbackA), base, QAbstractSocket::DontShareAddress));
    MainWindow &w = *makeWindow();
    QVERIFY(!w.cameraMonitor().isRunning());
    // QVERIFY2 prints the actual status text when the check fails.
    QVERIFY2(status(w).startsWith(QStringLiteral("Not serving: ")), qPrintable(status(w)));
    // Later status reports do not cover the failure up.
    w.OnStatusChanged(StatusDisabled);
    w.OnEnumerate();
    QVERIFY(status(w).startsWith(QStringLiteral("Not serving: ")));
    // The log names the port that could not be bound. The wait is needed because lines reach the
    // log after the call returns.
    QTRY_VERIFY(logText(w).contains(QString::number(base)));

    // Accepting the options once the port is free starts what did not start.
    occupant.close();
    runOptions(w, [](OptionsDialog &d) { d.findChild<QPushButton *>("btnOK")->click(); });
    // Accepting the options started both servers, and the status line now shows "Enabled" instead
    // of the failure.
    QVERIFY(w.cameraMonitor().isRunning());
    QVERIFY(w.rawFileMonitor().isRunning());
    QCOMPARE(status(w), QStringLiteral("Enabled"));
}

void TestMainWindow::optionsSameAdapter()
{
    MainWindow &w = *makeWindow();
    // The spies record every statusChanged, so empty lists show that neither server was stopped
    // and started again.
    QSignalSpy cameraStatus(&w.cameraMonitor(), &QCameraMonitor::statusChanged);
    QSignalSpy rawStatus(&w.rawFileMonitor(), &QCameraMonitor::statusChanged);
    runOptions(w, [](OptionsDialog &d) {
        d.findChild<QSpinBox *>("netPerfSpin")->setValue(10);
        d.findChild<QComboBox *>("imgTypeList")->setCurrentIndex(1);
        d.findChild<QPushButton *>("btnOK")->click();
    });
    QCOMPARE(app()->netPerformance, 10);
    // Format index 1 is stored as imageFormat 1, which the log reports as "compressed".
    QCOMPARE(app()->imageFormat, 1);
    QCOMPARE(app()->netAdapter, QStringLiteral("lo-a"));
    // Not restarted: no status went through 0, both still bound.
    QVERIFY(cameraStatus.isEmpty());
    QVERIFY(rawStatus.isEmpty());
    QVERIFY(w.cameraMonitor().isRunning());
    QVERIFY(portTaken(uitest::kLoopbackA, base));
    QVERIFY(portTaken(uitest::kLoopbackA, quint16(base + 1)));
    // Both servers say it: one line with the count.
    QTRY_VERIFY(logText(w).contains(
        QStringLiteral("Network Performance: 10 - Image Format: compressed. (2 times)")));
    QCOMPARE(adapterLabel(w), adapterLabelText(QStringLiteral("Loopback A"), uitest::kLoopbackA));
}

void TestMainWindow::allowedClients()
{
    // A stored list that does not read serves nobody rather than everyone.
    app()->allow = QStringLiteral("10.0.0.1/8");
    MainWindow &w = *makeWindow();
    QVERIFY(!w.cameraMonitor().isRunning());
    QVERIFY2(status(w).startsWith(QStringLiteral("Not serving: the allowed clients do not read")),
             qPrintable(status(w)));
    QTRY_VERIFY(logText(w).contains(QStringLiteral("10.0.0.0/8")));

    // Mended in the dialog: both servers start with it.
    runOptions(w, [](OptionsDialog &d) {
        d.findChild<QLineEdit *>("allowValue")->setText(QStringLiteral("127.0.0.0/8"));
        d.findChild<QPushButton *>("btnOK")->click();
    });
    QCOMPARE(app()->allow, QStringLiteral("127.0.0.0/8"));
    QVERIFY(w.cameraMonitor().isRunning());
    QVERIFY(w.rawFileMonitor().isRunning());
    // The raw file server holds the list exactly as typed.
    QCOMPARE(w.rawFileMonitor().allowList().text(), QStringLiteral("127.0.0.0/8"));

    // Changed while serving: applied at once, no restart.
    QSignalSpy cameraStatus(&w.cameraMonitor(), &QCameraMonitor::statusChanged);
    runOptions(w, [](OptionsDialog &d) {
        d.findChild<QLineEdit *>("allowValue")->setText(QStringLiteral("127.0.0.2"));
        d.findChild<QPushButton *>("btnOK")->click();
    });
    // A single address typed without a mask is stored as a /32 entry. The camera server's list is
    // replaced in place, with no status change.
    QCOMPARE(app()->allow, QStringLiteral("127.0.0.2/32"));
    QCOMPARE(w.cameraMonitor().allowList().text(), QStringLiteral("127.0.0.2/32"));
    QVERIFY(cameraStatus.isEmpty());
}

void TestMainWindow::optionsOtherAdapter()
{
    MainWindow &w = *makeWindow();
    QSignalSpy cameraStatus(&w.cameraMonitor(), &QCameraMonitor::statusChanged);
    QSignalSpy rawStatus(&w.rawFileMonitor(), &QCameraMonitor::statusChanged);
    QStringList statusTexts;
    QObject scope;  // the connection ends with this case
    connect(&w.cameraMonitor(), &QCameraMonitor::statusChanged, &scope,
            [&] { statusTexts << status(w); });
    runOptions(w, [](OptionsDialog &d) {
        // Index 1 is lo-b, the second entry that loopbackPair puts in the adapter list.
        d.findChild<QComboBox *>("netAdpList")->setCurrentIndex(1);
        d.findChild<QPushButton *>("btnOK")->click();
    });
    QCOMPARE(app()->netAdapter, QStringLiteral("lo-b"));
    // Changing the adapter restarts each server once: Disabled, then Enabled.
    QCOMPARE(cameraStatus.size(), 2);
    QCOMPARE(cameraStatus.at(0).at(0).toInt(), int(StatusDisabled));
    QCOMPARE(cameraStatus.at(1).at(0).toInt(), int(StatusEnabled));
    QCOMPARE(statusTexts, QStringList({"Disabled", "Enabled"}));
    QCOMPARE(rawStatus.size(), 2);
    // Both ports moved from loopback A to loopback B.
    QVERIFY(!portTaken(uitest::kLoopbackA, base));
    QVERIFY(!portTaken(uitest::kLoopbackA, quint16(base + 1)));
    QVERIFY(portTaken(uitest::kLoopbackB, base));
    QVERIFY(portTaken(uitest::kLoopbackB, quint16(base + 1)));
    QCOMPARE(adapterLabel(w), adapterLabelText(QStringLiteral("Loopback B"), uitest::kLoopbackB));
}

void TestMainWindow::optionsCancelled()
{
    MainWindow &w = *makeWindow();
    const QString label = adapterLabel(w);
    QSignalSpy cameraStatus(&w.cameraMonitor(), &QCameraMonitor::statusChanged);
    runOptions(w, [](OptionsDialog &d) {
        d.findChild<QComboBox *>("netAdpList")->setCurrentIndex(1);
        d.findChild<QSpinBox *>("netPerfSpin")->setValue(50);
        // After Cancel, none of the changes made in the dialog are stored, and no server restarts.
        d.findChild<QPushButton *>("btnCancel")->click();
    });
    QCOMPARE(app()->netAdapter, QStringLiteral("lo-a"));
    QCOMPARE(app()->netPerformance, 4);
    QVERIFY(cameraStatus.isEmpty());
    QCOMPARE(adapterLabel(w), label);
    QVERIFY(portTaken(uitest::kLoopbackA, base));
}

void TestMainWindow::optionsWithoutAdapters()
{
    MainWindow &w = *makeWindow();
    // The adapters are removed after the window is built, so the dialog lists none. OK then stores
    // an empty name and stops both servers.
    uitest::useAdapters({});
    runOptions(w, [](OptionsDialog &d) { d.findChild<QPushButton *>("btnOK")->click(); });
    QCOMPARE(app()->netAdapter, QString());
    QCOMPARE(adapterLabel(w), QStringLiteral("Select a valid network adapter"));
    QVERIFY(!w.cameraMonitor().isRunning());
    QVERIFY(!w.rawFileMonitor().isRunning());
    QVERIFY(!portTaken(uitest::kLoopbackA, base));
}

void TestMainWindow::rawFolderChange_data()
{
    QTest::addColumn<QString>("announced");
    QTest::addColumn<bool>("taken");
    // A Latin-1 path is taken and passed on as Latin-1 bytes. A path with characters beyond
    // Latin-1 is refused: the old folder stays and the log says so.
    QTest::newRow("latin-1") << QStringLiteral("/data/Aufnahme \u00e4") << true;
    QTest::newRow("beyond latin-1") << QStringLiteral("/data/\u5f55\u50cf") << false;
}

void TestMainWindow::rawFolderChange()
{
    QFETCH(QString, announced);
    QFETCH(bool, taken);
    MainWindow &w = *makeWindow();
    // Emits the camera monitor's signal directly, as a client announcement would.
    emit w.cameraMonitor().rawFolderChange(announced);
    if (taken) {
        QCOMPARE(app()->downloadFolder, announced);
        QCOMPARE(uitest::lastRawFolder(), announced.toLatin1());
    } else {
        QCOMPARE(app()->downloadFolder, folder->path());
        QCOMPARE(uitest::lastRawFolder(), folder->path().toLatin1());
        QTRY_VERIFY(logText(w).contains(QStringLiteral("New download folder refused")));
    }
}

void TestMainWindow::logWindow()
{
    // Logging starts off, so the enable box starts unticked.
    MainWindow &w = *makeWindow(MainWindowOptions::Tray::None, false);
    auto *logButton = w.findChild<QPushButton *>("btnLog");
    auto *log = w.findChild<QDialog *>("LogDialog");
    QVERIFY(log && !log->isVisible());

    // Button and window stay in step. The button shows and hides the window, and the log's own
    // Exit hides it and unchecks the button.
    logButton->click();
    QVERIFY(log->isVisible());
    QVERIFY(logButton->isChecked());
    logButton->click();
    QVERIFY(!log->isVisible());
    QVERIFY(!logButton->isChecked());

    logButton->click();
    log->findChild<QPushButton *>("btnClose")->click();
    QVERIFY(!log->isVisible());
    QVERIFY(!logButton->isChecked());

    QVERIFY(!w.cameraMonitor().isLogEnabled());
    auto *enable = log->findChild<QAbstractButton *>("btnEnable");
    // The one box switches logging on both servers together. With logging on, an enumeration
    // writes its line to the log.
    enable->click();
    QVERIFY(w.cameraMonitor().isLogEnabled());
    QVERIFY(w.rawFileMonitor().isLogEnabled());
    w.OnEnumerate();
    QTRY_VERIFY(logText(w).contains(QStringLiteral("Enumerate Vantrel - Found 1 cameras.")));
    enable->click();
    QVERIFY(!w.cameraMonitor().isLogEnabled());
    QVERIFY(!w.rawFileMonitor().isLogEnabled());
}

void TestMainWindow::closeWithoutCameraQuits()
{
    uitest::useCameras({});
    MainWindow &w = *makeWindow();
    w.show();
    // Changed after construction, so the stored 17 shows that close writes the current values to
    // the settings.
    app()->netPerformance = 17;
    // With no camera found, close() is accepted. The window hides, both servers stop and the
    // settings are written.
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QVERIFY(!w.cameraMonitor().isRunning());
    QVERIFY(!w.rawFileMonitor().isRunning());
    QVERIFY(!portTaken(uitest::kLoopbackA, base));
    // The same organisation and application names the window stores its settings under.
    QSettings store(QStringLiteral("Korvane"), QStringLiteral("RemoteCamera"));
    QCOMPARE(store.value("Settings/NetPerformance").toInt(), 17);
    QCOMPARE(store.value("Settings/NetAdapter").toString(), QStringLiteral("lo-a"));
}

void TestMainWindow::closeHidesToTray()
{
    MainWindow &w = *makeWindow(MainWindowOptions::Tray::Available);
    QVERIFY(w.hasSystemTray());
    w.show();
    w.findChild<QPushButton *>("btnLog")->click();
    auto *log = w.findChild<QDialog *>("LogDialog");
    QVERIFY(log->isVisible());

    // With a camera present and a tray available, close() is refused. Window and log hide, while
    // both servers keep running.
    QVERIFY(!w.close());
    QVERIFY(!w.isVisible());
    QVERIFY(!log->isVisible());
    QVERIFY(w.cameraMonitor().isRunning());
    QVERIFY(w.rawFileMonitor().isRunning());

    app()->netPerformance = 23;
    // requestExit is the way out from the tray state: it stops both servers and writes the
    // settings.
    w.requestExit();
    QVERIFY(!w.cameraMonitor().isRunning());
    QVERIFY(!w.rawFileMonitor().isRunning());
    QSettings store(QStringLiteral("Korvane"), QStringLiteral("RemoteCamera"));
    QCOMPARE(store.value("Settings/NetPerformance").toInt(), 23);
}

void TestMainWindow::closeWithoutTrayMinimises()
{
    MainWindow &w = *makeWindow(MainWindowOptions::Tray::None);
    QVERIFY(!w.hasSystemTray());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Without a tray, close() is refused and the window is minimised instead, with a log line
    // saying there is no tray.
    QVERIFY(!w.close());
    QVERIFY(w.isMinimized());
    QVERIFY(w.cameraMonitor().isRunning());
    QTRY_VERIFY(logText(w).contains(QStringLiteral("No system tray")));

    // The Exit button leaves for real: the window hides and the server stops.
    w.findChild<QPushButton *>("btnExit")->click();
    QVERIFY(!w.isVisible());
    QVERIFY(!w.cameraMonitor().isRunning());
}

void TestMainWindow::firstRunOpensOptions()
{
    app()->firstTime = true;
    MainWindow &w = *makeWindow();
    // Opacity 0 before showing, so the check below shows that ShowMainWindow sets it to 1.
    w.setWindowOpacity(0.0);
    w.show();
    {
        // The canceller lives in an inner block, so its filter is removed before the second
        // canceller is installed.
        DialogCanceller canceller;
        w.ShowMainWindow();
        QCOMPARE(canceller.shown, QStringList{"OptionsDialog"});
    }
    // Showing the options dialog once clears firstTime, even though the dialog was cancelled.
    QVERIFY(!app()->firstTime);
    QCOMPARE(w.windowOpacity(), 1.0);

    // Not again: the call returns without having shown a dialog.
    DialogCanceller canceller;
    w.ShowMainWindow();
    QCOMPARE(canceller.shown, QStringList());
}

void TestMainWindow::tableLayout()
{
    MainWindow &w = *makeWindow();
    w.show();
    auto *table = w.findChild<QTableWidget *>("camTable");
    table->resize(301, 160);
    // The resize event is sent directly, so the window's resize handling recomputes the table for
    // its new size at once.
    QResizeEvent event(w.size(), w.size());
    QCoreApplication::sendEvent(&w, &event);
    // The table is 301 px wide and the two columns get 148 + 147 = 295 px.
    QCOMPARE(table->columnWidth(0), 148);
    QCOMPARE(table->columnWidth(1), 147);
    const int header = table->horizontalHeader()->geometry().height();
    // Five rows share the height below the header, less 1 px each. For example, a 25 px header
    // gives (160 - 25) / 5 - 1 = 26.
    QCOMPARE(table->rowHeight(2), (160 - header) / 5 - 1);
}

ARVEX_UI_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
