// The servers' shared start-up: the adapter a --listen address names, the
// volumes of a start, and what each policy leaves running when a port is
// taken. Servers on 127.0.0.1 from port 42600, skipping taken ones.
#include "adapterrecord.h"
#include "qcameramonitor.h"
#include "serverstart.h"
#include "settingsadapters.h"

#include <QDir>
#include <QHostAddress>
#include <QUdpSocket>
#include <QtTest>

// Lets RecordingVolumes serve as a QTest data column type.
Q_DECLARE_METATYPE(RecordingVolumes)

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr quint16 kPortSeed = 42600;

// Builds an adapter record with a fixed MAC, netmask and MTU; an ip of 0 gives an adapter without
// an address.
AdapterInfo record(const char *name, uint32_t ip)
{
    AdapterInfo a;
    fillAdapterInfo(&a, QLatin1String(name), QLatin1String(name),
                    QStringLiteral("02:00:00:00:00:01"), ip, 0xFF000000u, 1500);
    return a;
}

// The machine's adapters for these tests: loopback and one without address.
void useTestAdapters()
{
    // noaddr0 comes first, so firstAddressedAdapter has to skip it to reach lo; the lister copies
    // at most capacity records and returns how many it wrote.
    setAdapterLister([](AdapterInfo *out, int capacity) {
        const AdapterInfo list[] = {record("noaddr0", 0), record("lo", kLoopback)};
        int n = 0;
        for (const AdapterInfo &a : list) {
            if (n < capacity)
                out[n++] = a;
        }
        return n;
    });
}

// A port counts as free if an exclusive UDP bind on loopback succeeds; the probe socket is
// released on return.
bool portFree(quint16 port)
{
    QUdpSocket probe;
    return probe.bind(QHostAddress(kLoopback), port, QAbstractSocket::DontShareAddress);
}

}  // namespace

class TestServerStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useTestAdapters(); }
    // Restores the default lister so later code doesn't see the fake adapters.
    void cleanupTestCase() { setAdapterLister(AdapterLister()); }

    void adapterForAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("adapter");  // empty: refused
        QTest::newRow("loopback") << "127.0.0.1" << "lo";
        QTest::newRow("padded parts name the same") << "127.000.0.01" << "lo";
        QTest::newRow("the address of no adapter") << "10.1.2.3" << "";
        QTest::newRow("0.0.0.0 would listen everywhere") << "0.0.0.0" << "";
        QTest::newRow("not an address") << "localhost" << "";
    }

    void adapterForAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, adapter);
        AdapterInfo found{};
        QString error;
        // The :: prefix calls the free function rather than this slot of the same name.
        const bool ok = ::adapterForAddress(address, &found, &error);
        QCOMPARE(ok, !adapter.isEmpty());
        if (ok)
            QCOMPARE(QString::fromLatin1(found.name), adapter);
        else
            QCOMPARE(error, QStringLiteral("no network adapter has the address %1").arg(address));
        // Whatever the row, the first adapter with an address must be lo.
        AdapterInfo first{};
        QVERIFY(firstAddressedAdapter(&first));
        QCOMPARE(QString::fromLatin1(first.name), QStringLiteral("lo"));
    }

    void volumesForStart_data()
    {
        QTest::addColumn<RecordingVolumes>("given");
        QTest::addColumn<QString>("download");
        QTest::addColumn<QString>("want");  // letter=folder, ...
        const RecordingVolumes two{{QLatin1Char('E'), "/mnt/e"}, {QLatin1Char('F'), "/mnt/f"}};
        // Given volumes are used as they are and the download folder is ignored.
        QTest::newRow("given ones win") << two << "/data/dl" << "E=/mnt/e F=/mnt/f";
        QTest::newRow("else D is the download folder") << RecordingVolumes() << "/data/dl"
                                                       << "D=/data/dl";
        QTest::newRow("a relative folder made absolute")
            << RecordingVolumes() << "dl" << "D=" + QDir::current().absoluteFilePath("dl");
        QTest::newRow("no download folder: the default one")
            << RecordingVolumes() << "" << "D=" + defaultDownloadFolder();
    }

    void volumesForStart()
    {
        QFETCH(RecordingVolumes, given);
        QFETCH(QString, download);
        QFETCH(QString, want);
        QStringList got;
        for (const RecordingVolume &v : ::volumesForStart(given, download))
            got << QStringLiteral("%1=%2").arg(v.letter).arg(v.folder);
        QCOMPARE(got.join(QLatin1Char(' ')), want);
    }

    // The camera server's port is taken: headless stops both, the window
    // keeps the raw-file server; both name the taken port.
    void takenPort_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<bool>("rawFilesServe");
        QTest::newRow("all or nothing") << int(ServerPair::Policy::AllOrNothing) << false;
        QTest::newRow("each on its own") << int(ServerPair::Policy::EachOnItsOwn) << true;
    }

    void takenPort()
    {
        QFETCH(int, policy);
        QFETCH(bool, rawFilesServe);
        quint16 base = 0;
        // Steps by two from kPortSeed, up to 100 pairs, looking for base and base + 1 both free;
        // base stays 0 if no pair is found.
        for (quint16 p = kPortSeed; p < kPortSeed + 200 && base == 0; p += 2)
            base = portFree(p) && portFree(quint16(p + 1)) ? p : 0;
        QVERIFY(base != 0);
        // Occupies only the camera port; base + 1 stays free for the raw-file server.
        QUdpSocket occupant;
        QVERIFY(occupant.bind(QHostAddress(kLoopback), base, QAbstractSocket::DontShareAddress));

        QCameraMonitor camera, rawFiles;
        ServerPair servers(camera, rawFiles);
        servers.configure(base, false);
        QString error;
        QVERIFY(!servers.start(record("lo", kLoopback), 4, 0, ServerPair::Policy(policy), &error));
        QVERIFY2(error.contains(QStringLiteral("port %1").arg(base)), qPrintable(error));
        QVERIFY(!camera.isRunning());
        QCOMPARE(rawFiles.isRunning(), rawFilesServe);
        // base + 1 is held exactly when the raw-file server runs.
        QCOMPARE(portFree(quint16(base + 1)), !rawFilesServe);

        // After the port is released the same pair must start cleanly, so a failed start leaves it
        // able to start again.
        occupant.close();
        QVERIFY2(servers.start(record("lo", kLoopback), 4, 0, ServerPair::Policy(policy), &error),
                 qPrintable(error));
        QVERIFY(camera.isRunning() && rawFiles.isRunning());
        servers.stop();
        // stop releases both ports.
        QVERIFY(portFree(base) && portFree(quint16(base + 1)));
    }
};

QTEST_GUILESS_MAIN(TestServerStart)
#include "tst_serverstart.moc"
