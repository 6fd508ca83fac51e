// Client path confinement and write-to-disk volume choice.
#include "clientpaths.h"
#include "w2dvolumes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestClientPaths : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir temp;
    RecordingVolumes volumes;
    QString d, e, outside;

private slots:
    // Paths are built from the canonical form of the temporary folder because the resolver
    // compares resolved, link-free paths. The expected strings in resolve() use the same root, so
    // a temporary location behind a link still compares equal.
    void initTestCase()
    {
        QVERIFY(temp.isValid());
        const QString root = QFileInfo(temp.path()).canonicalFilePath();
        d = root + "/d";
        e = root + "/e";
        outside = root + "/outside";
        // The folder named outside sits beside the two volume folders and is not in the volume
        // table. The escape link points to it, so any path through that link must be refused.
        for (const QString &p : {d, e, outside})
            QVERIFY(QDir().mkpath(p));
        QVERIFY(QDir().mkpath(d + "/Rec"));
        // A link inside volume D that leads out of it, and one that stays in.
        QVERIFY(QFile::link(outside, d + "/escape"));
        QVERIFY(QFile::link(d + "/Rec", d + "/inner"));
        // D is listed first, and the "relative in first volume" row expects a path with no letter
        // to land in D's folder.
        volumes = {{'D', d}, {'E', e}};
    }

    void resolve_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");  // relative to the temp root

        // Each row gives the raw path bytes as a client would send them, whether they must be
        // accepted, and the accepted path relative to the temporary root, written with forward
        // slashes.
        QTest::newRow("relative in first volume") << QByteArray("Rec\\Take1\\file.raw") << true << "d/Rec/Take1/file.raw";
        QTest::newRow("forward slashes") << QByteArray("Rec/Take1/file") << true << "d/Rec/Take1/file";
        QTest::newRow("drive letter selects volume") << QByteArray("E:\\Rec\\x") << true << "e/Rec/x";
        QTest::newRow("lower-case letter") << QByteArray("e:/Rec/x") << true << "e/Rec/x";
        QTest::newRow("dot components dropped") << QByteArray("./Rec/./x") << true << "d/Rec/x";
        QTest::newRow("link staying inside") << QByteArray("inner/x") << true << "d/inner/x";
        // These rows use dotdot in different places: as the whole path, after a letter with no
        // separator, and after a component so that one step stays inside and the next leaves.
        QTest::newRow("dotdot") << QByteArray("..\\..\\etc") << false << QString();
        QTest::newRow("dotdot after letter") << QByteArray("D:..\\x") << false << QString();
        QTest::newRow("dotdot in the middle") << QByteArray("Rec/../../x") << false << QString();
        QTest::newRow("absolute outside") << QByteArray("/etc/x") << false << QString();
        // C is not in the volume table, so the letter selects no volume and the path is refused
        // instead of being taken as relative.
        QTest::newRow("windows system path") << QByteArray("C:\\Windows") << false << QString();
        // escape itself lies inside D, but it resolves to the outside folder. The check has to
        // follow links, not just the text of the path.
        QTest::newRow("link leading out") << QByteArray("escape/x") << false << QString();
        QTest::newRow("link leading out by letter") << QByteArray("D:\\escape") << false << QString();
        QTest::newRow("empty") << QByteArray("") << false << QString();
    }

    void resolve()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        // The resolver takes the path as bytes, not as a QString, just as it arrives from a
        // client.
        const ResolvedPath r = resolveClientPath(path, volumes);
        QCOMPARE(r.ok, ok);
        if (ok) {
            const QString root = QFileInfo(temp.path()).canonicalFilePath();
            // Links are resolved only for the check; the path stays as named.
            QCOMPARE(r.absolute, root + "/" + expected);
        } else {
            // A refusal must carry a non-empty reason, not only ok set to false.
            QVERIFY(!r.reason.isEmpty());
        }
    }

    void absoluteInsideVolume()
    {
        // An absolute path already below a volume's folder is accepted as it stands and credited
        // to that volume's letter.
        const ResolvedPath r = resolveClientPath((e + "/Take/x").toLatin1(), volumes);
        QVERIFY(r.ok);
        QCOMPARE(r.volume, QChar('E'));
        QCOMPARE(r.absolute, e + "/Take/x");
        // A sibling folder whose name starts like the volume is not inside it.
        QVERIFY(!resolveClientPath((d + "x/file").toLatin1(), volumes).ok);
    }

    void w2dFolder_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("relative");  // empty: refused

        // Each row gives the folder bytes, the letters of the chosen volumes, and the folder
        // expected below the volume with forward slashes. An empty relative means the folder must
        // be refused.
        QTest::newRow("plain") << QByteArray("Rec\\Take1") << "D" << "Rec/Take1";
        QTest::newRow("chosen letter dropped") << QByteArray("D:\\Rec\\Take1") << "DE" << "Rec/Take1";
        QTest::newRow("other letter") << QByteArray("C:\\Windows\\x") << "D" << QString();
        QTest::newRow("absolute") << QByteArray("/etc/x") << "D" << QString();
        QTest::newRow("dotdot") << QByteArray("..\\..\\etc") << "D" << QString();
        QTest::newRow("drive relative dotdot") << QByteArray("D:..\\x") << "D" << QString();
        QTest::newRow("empty") << QByteArray("") << "D" << QString();
        // Only the volume root is named and nothing lies below it, so there is no folder to record
        // into.
        QTest::newRow("root only") << QByteArray("D:\\") << "D" << QString();
    }

    void w2dFolder()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, chosen);
        QFETCH(QString, relative);
        const W2dFolder f = validateW2dFolder(path, chosen);
        // On a refusal, relative must also come back empty, because both fields are compared.
        QCOMPARE(f.ok, !relative.isEmpty());
        QCOMPARE(f.relative, relative);
    }

    void volumeChoice_data()
    {
        // Each row gives the requested count, the slot letters packed by encodeVolumeChoice, the
        // letters the predicate treats as usable, and the letters expected in the order chosen.
        QTest::addColumn<uint32_t>("requested");
        QTest::addColumn<QString>("letters");  // encoded as the choice word
        QTest::addColumn<QString>("usable");
        QTest::addColumn<QString>("chosen");

        QTest::newRow("one") << 1u << "E" << "DEF" << "E";
        QTest::newRow("two in slot order") << 2u << "ED" << "DEF" << "ED";
        // The word holds E then D, but a requested count of 1 reads only the first slot, so the
        // result is E.
        QTest::newRow("count limits slots") << 1u << "ED" << "DEF" << "E";
        // X is not in the table. The choice falls back to the first usable entry in table order:
        // D, out of D, E, F.
        QTest::newRow("absent falls back to first usable") << 1u << "X" << "DEF" << "D";
        QTest::newRow("zero requested falls back") << 0u << "E" << "DEF" << "D";
        QTest::newRow("unusable skipped") << 2u << "DE" << "EF" << "E";
        QTest::newRow("fallback skips unusable") << 1u << "X" << "F" << "F";
        QTest::newRow("nothing usable") << 1u << "D" << "" << "";
        // The same letter in two slots counts once, so two requested slots yield only D.
        QTest::newRow("duplicate letter once") << 2u << "DD" << "DEF" << "D";
        QTest::newRow("lower case letter") << 1u << "f" << "DEF" << "F";
        QTest::newRow("more than four slots clipped") << 9u << "DEFG" << "DEFG" << "DEFG";
    }

    void volumeChoice()
    {
        QFETCH(uint32_t, requested);
        QFETCH(QString, letters);
        QFETCH(QString, usable);
        QFETCH(QString, chosen);
        // These folders need not exist, because usability comes only from the lambda below and
        // volumeUsable is not called.
        const RecordingVolumes table = {{'D', "/d"}, {'E', "/e"}, {'F', "/f"}, {'G', "/g"}};
        const QString got = chooseW2dVolumes(
            requested, encodeVolumeChoice(letters), table,
            [&](const RecordingVolume &v) { return usable.contains(v.letter); });
        QCOMPARE(got, chosen);
    }

    void volumeUsableOnDisk()
    {
        // volumeUsable checks the disk: d was created in initTestCase, while d/missing never was.
        QVERIFY(volumeUsable({'D', d}));
        QVERIFY(!volumeUsable({'Z', d + "/missing"}));
    }
};

QTEST_GUILESS_MAIN(TestClientPaths)
#include "tst_clientpaths.moc"
