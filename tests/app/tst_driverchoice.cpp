// Where --driver finds a library by name, and what --camera needs.
#include "driverchoice.h"

#include <QTemporaryDir>
#include <QtTest>

// Checks the candidate list with a fixed application folder, then loading and activation through
// their error text.
class TestDriverChoice : public QObject
{
    Q_OBJECT

private slots:
    void candidates_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        // A bare name becomes libarvex-<name>.so in three places: beside the executable, under
        // drivers/<name>/ in the parent folder, and under lib/arvex/ in the parent folder. With
        // /opt/arvex/bin this gives the three paths shown, in that order.
        QTest::newRow("a name: beside, build tree, installed")
            << "aravis"
            << QStringList{"/opt/arvex/bin/libarvex-aravis.so",
                           "/opt/arvex/drivers/aravis/libarvex-aravis.so",
                           "/opt/arvex/lib/arvex/libarvex-aravis.so"};
        // A value with a separator, one ending in .so, or one that is not a plain name (such as
        // ../x) is tried only as given.
        QTest::newRow("a path as given") << "/usr/lib/x/drv.so" << QStringList{"/usr/lib/x/drv.so"};
        QTest::newRow("a relative path") << "drivers/d.so" << QStringList{"drivers/d.so"};
        QTest::newRow("a file name ending in .so") << "libmine.so" << QStringList{"libmine.so"};
        QTest::newRow("not a name: taken as a path") << "../x" << QStringList{"../x"};
    }

    void candidates()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        // The application folder is passed in, so the expected paths do not depend on where the
        // test runs.
        QCOMPARE(driverLibraryCandidates(value, QStringLiteral("/opt/arvex/bin")), expected);
    }

    void missingNameListsThePlaces()
    {
        QTemporaryDir dir;
        DriverTable table;
        QString error;
        // The empty temporary folder holds no library, so every candidate fails. The error must
        // name the places tried, which are checked by suffix because the folder differs on each
        // run.
        QVERIFY(!loadChosenDriver(QStringLiteral("nosuch"), dir.path(), &table, &error));
        QVERIFY2(error.contains(QStringLiteral("lib/arvex/libarvex-nosuch.so")), qPrintable(error));
        QVERIFY(error.contains(QStringLiteral("drivers/nosuch/libarvex-nosuch.so")));
    }

    void cameraNeedsADriver()
    {
        QString error;
        // A --camera address with no driver chosen is refused, and the error points at --driver.
        // With no address the same call succeeds.
        QVERIFY(!activateChosenDriver(std::nullopt, {QStringLiteral("127.0.0.1")}, QString(), &error));
        QVERIFY2(error.contains(QStringLiteral("--driver")), qPrintable(error));
        QVERIFY(activateChosenDriver(std::nullopt, {}, QString(), &error));
    }
};

QTEST_GUILESS_MAIN(TestDriverChoice)
#include "tst_driverchoice.moc"
