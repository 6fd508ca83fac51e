// Loading a driver library with --driver: the test library fills the table
// and is reached through CameraDevice; each broken library is refused with a
// message that names what is missing.
#include "cameradevice.h"
#include "drivertable.h"
#include "testdriverapi.h"

#include <QtTest>

// The plain-C driver of cdriver.c: each operation returns its ordinal.
extern "C" void *arvex_c_driver_operation(unsigned ordinal);

namespace {

// Answers like the plain-C driver except for ordinals 16 and 73, which return nullptr, so
// fillDriverTable meets two gaps in one pass and its error message has to name both of them.
void *lookupWithoutTwo(unsigned ordinal)
{
    if (ordinal == 16 || ordinal == 73)
        return nullptr;
    return arvex_c_driver_operation(ordinal);
}

}  // namespace

class TestDriverLoad : public QObject
{
    Q_OBJECT

    TestDriverControl control;

private slots:
    // Loads the test library once for the whole run; init then resets its call counters and forced
    // results before each test, so the counts checked below start from zero.
    void initTestCase() { QVERIFY(control.load(QStringLiteral(ARVEX_TEST_DRIVER_PATH))); }
    void init() { control.reset(); }

    void loadsAndServesThroughCameraDevice()
    {
        DriverTable table;
        QString error;
        // count goes in as the capacity of infos (4) and comes back as the number of cameras
        // found, which is one for the test library.
        QVERIFY2(loadDriverLibrary(QStringLiteral(ARVEX_TEST_DRIVER_PATH), &table, &error),
                 qPrintable(error));
        uint8_t infos[4 * ARVEX_DEVICE_INFO_SIZE];
        uint32_t count = 4;
        QCOMPARE(table.enumerateDevices(infos, &count, ARVEX_ENUM_CAMERAS), 0u);
        QCOMPARE(count, 1u);

        CameraDevice device(table);
        // open reaches the library through the table: ordinals 5 and 8 are each called once, and
        // the first argument of ordinal 5 is the camera id.
        QCOMPARE(device.open(kTestDriverCameraId), 0u);
        QCOMPARE(control.callCount(5), 1u);
        QCOMPARE(control.callCount(8), 1u);
        QCOMPARE(control.lastArgument(5, 0), uint64_t(kTestDriverCameraId));
        QCOMPARE(device.imageBytes(), kTestDriverWidth * kTestDriverHeight);
        uint8_t geometry[ARVEX_STREAMING_GEOMETRY_SIZE];
        QCOMPARE(device.getStreamingGeometry(geometry), kTestDriverGeometryStatus);
        // The third value given to setParameter arrives as argument 2 of ordinal 40.
        QCOMPARE(device.setParameter(5, 7, 7), 0u);
        QCOMPARE(control.lastArgument(40, 2), uint64_t(7));
        // Ordinal 16 is forced to return 9, and captureLiveImage hands back that 9 unchanged, so
        // the status comes from the driver and not from CameraDevice.
        control.forceResult(16, 9);
        std::vector<uint8_t> image(64 * 48);
        QCOMPARE(device.captureLiveImage(image.data(), 5000), 9u);
        device.close();
        QCOMPARE(control.callCount(6), 1u);
        control.reset();
        QCOMPARE(control.callCount(5), 0u);
    }

    void refusals_data()
    {
        // Each row gives a path and the texts the error must contain: the path for an absent file,
        // the symbol and library names when the entry symbol is absent, and the operation name
        // with its ordinal for a gap in the table.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/libnothing.so")
                                      << QStringList({"/nonexistent/libnothing.so"});
        QTest::newRow("missing symbol") << QStringLiteral(ARVEX_TEST_DRIVER_NO_SYMBOL_PATH)
                                        << QStringList({"arvex_driver_operation", "no_symbol"});
        QTest::newRow("missing operation") << QStringLiteral(ARVEX_TEST_DRIVER_MISSING_OP_PATH)
                                           << QStringList({"getStatus (ordinal 41)"});
    }

    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, named);
        DriverTable table;
        // getStatus is set beforehand so the check below can see that a refused load leaves the
        // caller's table as it was, with no slots partly filled.
        table.getStatus = simulatedDriverTable().getStatus;
        QString error;
        QVERIFY(!loadDriverLibrary(path, &table, &error));
        for (const QString &part : named)
            QVERIFY2(error.contains(part), qPrintable(error));
        QVERIFY(table.getStatus == simulatedDriverTable().getStatus);   // left untouched
        QVERIFY(table.openDevice == nullptr);
    }

    void cDriverFillsEverySlot()
    {
        DriverTable table;
        QString error;
        // In the C driver each operation returns its own ordinal, so a call returning the expected
        // ordinal shows that its slot holds the right entry; the argument values play no part.
        QVERIFY2(fillDriverTable(&arvex_c_driver_operation, &table, &error), qPrintable(error));
        uint32_t u = 0;
        uint8_t bytes[ARVEX_CAMERA_SETTINGS_SIZE] = {};
        ArvexHandle h = nullptr;
        QCOMPARE(table.initializeDriver(nullptr), 2u);
        QCOMPARE(table.openDevice(1, &h), 5u);
        QCOMPARE(table.validateCameraSettings(h, bytes), 12u);
        QCOMPARE(table.captureLiveImage(h, bytes, 1), 16u);
        QCOMPARE(table.resetDevice(h), 27u);
        QCOMPARE(table.writeSettingsToFlash(h, bytes), 35u);
        QCOMPARE(table.getStatus(h, &u, &u, &u, &u, &u, &u), 41u);
        QCOMPARE(table.deviceAction47(h), 47u);
        QCOMPARE(table.setLive(h, 1), 71u);
        QCOMPARE(table.getStreamingGeometry(h, bytes), 80u);
    }

    void fillNamesEveryMissingOperation()
    {
        DriverTable table;
        QString error;
        // The fill fails even though ordinal 5 resolves, and openDevice stays null, so a failed
        // fill writes no slot at all.
        QVERIFY(!fillDriverTable(&lookupWithoutTwo, &table, &error));
        QVERIFY2(error.contains("captureLiveImage (ordinal 16)"), qPrintable(error));
        QVERIFY2(error.contains("setPivConfig (ordinal 73)"), qPrintable(error));
        QVERIFY(table.openDevice == nullptr);
    }
};

QTEST_GUILESS_MAIN(TestDriverLoad)
#include "tst_driverload.moc"
