// The application object: the five settings (load, adapter check, save,
// command-line overrides kept out of the store), pixel scaling and the
// styled message box.
#include "qrmapplication.h"
#include "settings.h"
#include "settingsadapters.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstring>

namespace {

// Returns a zeroed adapter record whose name and description both hold the given name. Copying at
// most size minus one bytes leaves a zero at the end of each field, so the strings stay terminated
// even when cut short.
AdapterInfo adapter(const char *name, uint32_t ip)
{
    AdapterInfo info;
    std::memset(&info, 0, sizeof info);
    std::strncpy(info.name, name, sizeof info.name - 1);
    std::strncpy(info.description, name, sizeof info.description - 1);
    std::strncpy(info.macText, "02:00:00:00:00:01", sizeof info.macText - 1);
    // In the adapter-check rows, an address of zero marks an adapter without an address.
    info.ipAddress = ip;
    info.mtu = 1500;
    return info;
}

using Adapters = QVector<AdapterInfo>;

// Installs a lister that returns entries from list, captured by value so it outlives the caller's
// vector. It writes at most capacity entries and returns how many it wrote.
void useAdapters(const Adapters &list)
{
    setAdapterLister([list](AdapterInfo *out, int capacity) {
        const int n = qMin(capacity, list.size());
        for (int i = 0; i < n; ++i)
            out[i] = list.at(i);
        return n;
    });
}

QRMApplication *app()
{
    return QRMApplication::instance();
}

// Clears the same store the application loads from and saves to, so each test starts from the
// defaults.
void clearStore()
{
    QSettings(settingsOrganization(), settingsApplication()).clear();
}

}  // namespace

// Lets the adapter vector serve as a QTest data column in adapterCheck_data.
Q_DECLARE_METATYPE(Adapters)

class TestQRMApplication : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void initialisation();
    void defaultsAndConversions();
    void adapterCheck_data();
    void adapterCheck();
    void loadAndSaveRoundTrip();
    void overridesAreNotSaved_data();
    void overridesAreNotSaved();
    void scalePixels_data();
    void scalePixels();
    void fontSizeForScreen_data();
    void fontSizeForScreen();
    void messageBox_data();
    void messageBox();
    void messageBoxReturnsTheChoice();
};

// Runs before every test: an empty store, no overrides and one adapter with an address. Unless a
// test changes these, loadSettings picks lo-a.
void TestQRMApplication::init()
{
    clearStore();
    app()->setOverrides(SettingsOverrides());
    useAdapters({adapter("lo-a", 0x7F000001)});
}

// Checks the names and version that initApplication set, the style sheet's colours, and that every
// bundled image loads.
void TestQRMApplication::initialisation()
{
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Korvane"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Arvex Remote Control"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.00.06"));
    const QString sheet = app()->styleSheet();
    QVERIFY(sheet.contains(QStringLiteral("#201F1F")));
    QVERIFY(sheet.contains(QStringLiteral("rgba(255,170,52,160)")));
    QVERIFY(!sheet.contains(QChar(0)));
    for (const char *image : {":/res/splash.png", ":/res/camera.png", ":/res/trayicon.png",
                              ":/res/ico-inf.png", ":/res/ico-wrn.png", ":/res/ico-qstn.png",
                              ":/res/ico-err.png", ":/res/cam.ico"})
        QVERIFY2(!QPixmap(QLatin1String(image)).isNull(), image);
    // Exact sizes are compared, so an image with other dimensions fails.
    QCOMPARE(QPixmap(":/res/splash.png").size(), QSize(840, 420));
    QCOMPARE(QPixmap(":/res/camera.png").size(), QSize(64, 64));
    QCOMPARE(QPixmap(":/res/trayicon.png").size(), QSize(16, 16));
    QCOMPARE(QPixmap(":/res/ico-wrn.png").size(), QSize(80, 80));
    // Every image the style sheet names is there.
    QRegularExpression url(QStringLiteral("url\\((:/res/[^)]+)\\)"));
    // Each url(...) pointing into :/res/ is captured up to its closing parenthesis and must load
    // as a pixmap.
    auto matches = url.globalMatch(sheet);
    int images = 0;
    while (matches.hasNext()) {
        const QString path = matches.next().captured(1);
        QVERIFY2(!QPixmap(path).isNull(), qPrintable(path));
        ++images;
    }
    // Requiring at least 12 matches means a pattern that matched nothing cannot pass while
    // checking nothing.
    QVERIFY(images >= 12);
}

// Reads use an empty INI file in a temporary folder, so the defaults come from StoredSettings
// itself and the application's store is not touched.
void TestQRMApplication::defaultsAndConversions()
{
    QTemporaryDir dir;
    QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
    StoredSettings expected;
    // An empty store reads back as a default StoredSettings: performance 4, format 0, first time
    // true.
    QCOMPARE(readStoredSettings(store), expected);
    QCOMPARE(expected.netPerformance, 4);
    QCOMPARE(expected.imageFormat, 0);
    QVERIFY(expected.firstTime);

    store.setValue("Settings/NetPerformance", 250);
    store.setValue("Settings/ImageFormat", QStringLiteral("jpeg"));
    store.setValue("Settings/FirstTime", QStringLiteral("false"));
    // 250 is kept as read. The text "jpeg" converts to the number 0, and the text "false" reads as
    // false.
    const StoredSettings read = readStoredSettings(store);
    QCOMPARE(read.netPerformance, 250);  // no range check when loading
    QCOMPARE(read.imageFormat, 0);       // the conversion's result, not the default
    QVERIFY(!read.firstTime);
}

// Each row gives the stored name, the adapters present and the name the check must keep.
void TestQRMApplication::adapterCheck_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Adapters>("adapters");
    QTest::addColumn<QString>("result");
    const Adapters pair = {adapter("eth0", 0), adapter("eth1", 0xC0A8030A)};
    // An empty stored name counts as a first run and takes the first adapter with a non-zero
    // address. eth0 has none, so the result is eth1.
    QTest::newRow("first run: first with an address") << "" << pair << "eth1";
    QTest::newRow("present without address stays") << "eth0" << pair << "eth0";
    QTest::newRow("present stays") << "eth1" << pair << "eth1";
    // A stored name that no adapter has is replaced as on a first run. ETH0 does not match eth0,
    // so it also falls to eth1.
    QTest::newRow("gone: first with an address") << "wlan7" << pair << "eth1";
    QTest::newRow("names are case-sensitive") << "ETH0" << pair << "eth1";
    // When no adapter has an address, the stale name is kept rather than replaced by nothing. With
    // nothing stored, the result stays empty.
    QTest::newRow("none with an address: stale stays")
        << "wlan7" << Adapters{adapter("eth0", 0)} << "wlan7";
    QTest::newRow("no adapters: stale stays") << "wlan7" << Adapters{} << "wlan7";
    QTest::newRow("no adapters, first run") << "" << Adapters{} << "";
}

void TestQRMApplication::adapterCheck()
{
    QFETCH(QString, stored);
    QFETCH(Adapters, adapters);
    QFETCH(QString, result);
    // The pure check first, then the same row through loadSettings, which must reach the same name
    // from the store and the lister.
    QCOMPARE(checkedAdapterName(stored, adapters.constData(), adapters.size()), result);

    // The same through the application's load.
    useAdapters(adapters);
    // An empty name is not written, so the store that init cleared has no NetAdapter key.
    if (!stored.isEmpty())
        QSettings(settingsOrganization(), settingsApplication()).setValue("Settings/NetAdapter", stored);
    app()->loadSettings();
    QCOMPARE(app()->netAdapter, result);
}

// Loads the defaults, changes every setting and saves. It then overwrites two values in memory and
// loads again, showing that the store supplies them.
void TestQRMApplication::loadAndSaveRoundTrip()
{
    app()->loadSettings();
    // lo-a comes from the adapter check, because init's lister offers only that adapter.
    QCOMPARE(app()->netAdapter, QStringLiteral("lo-a"));
    QCOMPARE(app()->netPerformance, 4);
    QCOMPARE(app()->imageFormat, 0);
    QVERIFY(app()->firstTime);
    QCOMPARE(app()->downloadFolder, QString());
    QCOMPARE(app()->allow, QString());

    app()->netPerformance = 250;
    app()->imageFormat = 1;
    app()->firstTime = false;
    app()->downloadFolder = QStringLiteral("/data/raw");
    app()->allow = QStringLiteral("10.0.0.0/8,127.0.0.1/32");
    app()->saveSettings();
    {
        QSettings store(settingsOrganization(), settingsApplication());
        // The test never set NetAdapter, yet the name chosen at load is saved.
        QCOMPARE(store.value("Settings/NetAdapter").toString(), QStringLiteral("lo-a"));
        QCOMPARE(store.value("Settings/NetPerformance").toInt(), 250);
        QCOMPARE(store.value("Settings/ImageFormat").toInt(), 1);
        QCOMPARE(store.value("Settings/FirstTime").toBool(), false);
        QCOMPARE(store.value("Settings/DownloadFolder").toString(), QStringLiteral("/data/raw"));
        // The same form as --allow takes.
        QCOMPARE(store.value("Settings/Allow").toString(), QStringLiteral("10.0.0.0/8,127.0.0.1/32"));
    }
    // Cleared in memory so that the values seen after the load can only come from the store.
    app()->netPerformance = 0;
    app()->allow.clear();
    app()->loadSettings();
    QCOMPARE(app()->netPerformance, 250);
    QVERIFY(!app()->firstTime);
    QCOMPARE(app()->downloadFolder, QStringLiteral("/data/raw"));
    QCOMPARE(app()->allow, QStringLiteral("10.0.0.0/8,127.0.0.1/32"));
}

void TestQRMApplication::overridesAreNotSaved_data()
{
    QTest::addColumn<bool>("userChanges");
    QTest::newRow("override left alone") << false;
    QTest::newRow("user changed it during the run") << true;
}

// Overrides set after a load replace the values in use but are never saved. Saving writes the
// loaded values back unless the user changed a value during the run, in which case the change is
// saved.
void TestQRMApplication::overridesAreNotSaved()
{
    QFETCH(bool, userChanges);
    // Two adapters, so the lo-b override names one that is present.
    useAdapters({adapter("lo-a", 0x7F000001), adapter("lo-b", 0x7F000002)});
    app()->loadSettings();
    SettingsOverrides overrides;
    overrides.netAdapter = QStringLiteral("lo-b");
    overrides.netPerformance = 500000;
    overrides.imageFormat = 2;
    overrides.downloadFolder = QStringLiteral("/tmp/run-only");
    overrides.allow = QStringLiteral("127.0.0.0/8");
    app()->setOverrides(overrides);
    // The run uses them.
    QCOMPARE(app()->netAdapter, QStringLiteral("lo-b"));
    QCOMPARE(app()->netPerformance, 500000);
    QCOMPARE(app()->imageFormat, 2);
    QCOMPARE(app()->downloadFolder, QStringLiteral("/tmp/run-only"));
    QCOMPARE(app()->allow, QStringLiteral("127.0.0.0/8"));

    if (userChanges) {
        app()->netAdapter = QStringLiteral("lo-a");
        app()->netPerformance = 9;
        app()->imageFormat = 1;
        app()->downloadFolder = QStringLiteral("/data/chosen");
        app()->allow = QStringLiteral("10.0.0.0/8");
    }
    app()->firstTime = false;
    app()->saveSettings();
    QSettings store(settingsOrganization(), settingsApplication());
    // lo-a in both rows. Left alone, the override is not saved and the loaded lo-a is written;
    // changed, lo-a is the user's choice.
    QCOMPARE(store.value("Settings/NetAdapter").toString(), QStringLiteral("lo-a"));
    // Without user changes, the saved values are the defaults loaded from the empty store: 4, 0
    // and empty strings.
    QCOMPARE(store.value("Settings/NetPerformance").toInt(), userChanges ? 9 : 4);
    QCOMPARE(store.value("Settings/ImageFormat").toInt(), userChanges ? 1 : 0);
    QCOMPARE(store.value("Settings/DownloadFolder").toString(),
             userChanges ? QStringLiteral("/data/chosen") : QString());
    QCOMPARE(store.value("Settings/Allow").toString(),
             userChanges ? QStringLiteral("10.0.0.0/8") : QString());
    QCOMPARE(store.value("Settings/FirstTime").toBool(), false);
}

void TestQRMApplication::scalePixels_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("scaled");
    // Every expected value is even: 101 at factor 1 gives 100, 1 gives 0, 1.5 × 101 = 151.5 gives
    // 152, and 1.25 × 540 = 675 gives 674.
    QTest::newRow("840") << 1.0 << 840 << 840;
    QTest::newRow("101") << 1.0 << 101 << 100;
    QTest::newRow("0") << 1.0 << 0 << 0;
    QTest::newRow("1") << 1.0 << 1 << 0;
    QTest::newRow("1.5 x 101") << 1.5 << 101 << 152;
    QTest::newRow("1.25 x 540") << 1.25 << 540 << 674;
}

void TestQRMApplication::scalePixels()
{
    QFETCH(double, factor);
    QFETCH(int, value);
    QFETCH(int, scaled);
    app()->scaleFactor = factor;
    QCOMPARE(app()->scalePixels(value), scaled);
    // scaleFactor is application state shared by all tests, so it is set back to 1.0 for the ones
    // that follow.
    app()->scaleFactor = 1.0;
}

void TestQRMApplication::fontSizeForScreen_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("points");
    // 96 dpi and below give 10 points. Anything above 96, even 96.5, gives 8.
    QTest::newRow("96") << 96.0 << 10;
    QTest::newRow("72") << 72.0 << 10;
    QTest::newRow("96.5") << 96.5 << 8;
    QTest::newRow("120") << 120.0 << 8;
}

void TestQRMApplication::fontSizeForScreen()
{
    QFETCH(double, dpi);
    QFETCH(int, points);
    QCOMPARE(fontPointSizeForDpi(dpi), points);
    // The point size goes into the label's font. The button padding and minimum sizes do not
    // depend on it.
    QCOMPARE(messageBoxStyleSheet(points),
             QStringLiteral("QPushButton { padding: 2px; min-width: 60px; min-height: 25px; } "
                            "QLabel { font: normal %1pt \"Helvetica\"; }")
                 .arg(points));
}

void TestQRMApplication::messageBox_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    // Each row pairs the flags with the icon file, the standard buttons as an int, and the
    // expected default button.
    QTest::newRow("warning yes/no") << (MsgWarning | MsgYesNo) << ":/res/ico-wrn.png"
                                    << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No);
    QTest::newRow("information") << int(MsgInformation) << ":/res/ico-inf.png"
                                 << int(QMessageBox::Ok) << int(QMessageBox::Ok);
    QTest::newRow("question yes/no/cancel")
        << (MsgQuestion | MsgYesNoCancel) << ":/res/ico-qstn.png"
        << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) << int(QMessageBox::No);
    // Warning and information together show the warning icon.
    QTest::newRow("warning wins over information")
        << (MsgWarning | MsgInformation) << ":/res/ico-wrn.png" << int(QMessageBox::Ok)
        << int(QMessageBox::Ok);
    // Without an icon flag, the box shows no pixmap.
    QTest::newRow("no icon") << int(MsgYesNo) << "" << int(QMessageBox::Yes | QMessageBox::No)
                             << int(QMessageBox::No);
}

void TestQRMApplication::messageBox()
{
    QFETCH(int, flags);
    QFETCH(QString, icon);
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    // Both sizes are tried, because createMessageBox must carry the application's fontPointSize
    // into the box's sheet.
    for (int points : {8, 10}) {
        app()->fontPointSize = points;
        // The box is created without a parent, and the unique_ptr deletes it at the end of each
        // pass.
        std::unique_ptr<QMessageBox> box(app()->createMessageBox(QStringLiteral("Text"), flags, nullptr));
        QCOMPARE(box->text(), QStringLiteral("Text"));
        QCOMPARE(box->windowTitle(), QStringLiteral("Arvex Remote Control"));
        QVERIFY(!box->windowIcon().isNull());
        QCOMPARE(box->styleSheet(), messageBoxStyleSheet(points));
        QVERIFY(box->styleSheet().contains(QStringLiteral("font: normal %1pt").arg(points)));
        // Icons are compared as images because each load gives a separate pixmap.
        if (icon.isEmpty())
            QVERIFY(box->iconPixmap().isNull());
        else
            QCOMPARE(box->iconPixmap().toImage(), QPixmap(icon).toImage());
        QCOMPARE(int(box->standardButtons()), buttons);
        // defaultButton returns the button widget, and standardButton maps it back to the enum
        // value for comparison.
        QCOMPARE(int(box->standardButton(box->defaultButton())), defaultButton);
    }
    // Set back so later tests see the default size.
    app()->fontPointSize = 10;
}

void TestQRMApplication::messageBoxReturnsTheChoice()
{
    // showMessageBox does not return until a button is chosen, so the click is scheduled before
    // the call. After 100 ms the timer finds the active modal box and clicks its default button.
    QTimer::singleShot(100, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->defaultButton()->click();
    });
    // A warning Yes/No box defaults to No, so the click returns No.
    QCOMPARE(app()->showMessageBox(QStringLiteral("Sure?"), MsgWarning | MsgYesNo, nullptr),
             int(QMessageBox::No));
}

// A custom main is used because the tests need the real application object, initialised, and a
// settings store of their own.
int main(int argc, char **argv)
{
    QTemporaryDir storage;
    // Set before the application is built, so QSettings resolves into the temporary folder rather
    // than the user's configuration.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(storage.path()));
    QRMApplication application(argc, argv);
    application.initApplication();
    TestQRMApplication test;
    // qExec runs init before each test slot.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qrmapplication.moc"
