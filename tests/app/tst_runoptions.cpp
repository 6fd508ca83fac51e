// arvex-remote's command line: every option, its bounds and its errors.
#include "runoptions.h"

#include "configfile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test case for parseRunOptions, parseConfigText, runOptionsHelp and runOptionsVersion; each
// slot ending in _data fills a table, and the slot of the same name without it runs once per row.
class TestRunOptions : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void volumes();
    void help();
    void configFile_data();
    void configFile();
    void configRefused_data();
    void configRefused();
    void configEntries();
};

namespace {

// parseRunOptions takes a whole argument vector whose first entry is the program, so this puts a
// program name in front and the tables list only the options after it; argv({}) therefore parses
// to the defaults.
QStringList argv(const QStringList &rest)
{
    return QStringList{QStringLiteral("arvex-remote")} + rest;
}

// A compact view of what parsing produced, to compare in one go.
QString summary(const RunOptions &o)
{
    // The parts come in a fixed order: flags, listen, base and sim (always present, as they have
    // defaults), the optional strings, volumes, cameras, allow. Every expected string in the
    // tables must follow this order, e.g. plain defaults give "base=1030 sim=1".
    QStringList parts;
    if (o.headless)
        parts << QStringLiteral("headless");
    if (o.log)
        parts << QStringLiteral("log");
    if (o.help)
        parts << QStringLiteral("help");
    if (o.version)
        parts << QStringLiteral("version");
    if (o.listen)
        parts << QStringLiteral("listen=%1").arg(*o.listen);
    parts << QStringLiteral("base=%1").arg(o.portBase) << QStringLiteral("sim=%1").arg(o.simCameras);
    if (o.downloadFolder)
        parts << QStringLiteral("download=%1").arg(*o.downloadFolder);
    if (o.driverPath)
        parts << QStringLiteral("driver=%1").arg(*o.driverPath);
    if (o.imageFormat)
        parts << QStringLiteral("format=%1").arg(*o.imageFormat);
    if (o.netPerformance)
        parts << QStringLiteral("net=%1").arg(*o.netPerformance);
    for (const RecordingVolume &v : o.volumes)
        parts << QStringLiteral("%1=%2").arg(v.letter).arg(v.folder);
    for (const QString &camera : o.cameraNames)
        parts << QStringLiteral("camera=%1").arg(camera);
    // allow is optional, so a present but empty list prints "allow=" while an absent one prints
    // nothing; the "allow empty: everyone" row depends on this difference.
    if (o.allow)
        parts << QStringLiteral("allow=%1").arg(*o.allow);
    return parts.join(QLatin1Char(' '));
}

}  // namespace

void TestRunOptions::defaults()
{
    RunOptions o;
    QString error;
    QVERIFY(parseRunOptions(argv({}), &o, &error));
    QCOMPARE(summary(o), QStringLiteral("base=1030 sim=1"));
    QVERIFY(o.volumes.isEmpty());
}

void TestRunOptions::accepted_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("want");

    // Each row gives the arguments after the program name and the summary the parse must produce.
    QTest::newRow("flags") << QStringList{"--headless", "--log"} << "headless log base=1030 sim=1";
    QTest::newRow("listen") << QStringList{"--listen", "127.0.0.1"}
                            << "listen=127.0.0.1 base=1030 sim=1";
    QTest::newRow("inline value") << QStringList{"--port-base=2000"} << "base=2000 sim=1";
    // A repeated option keeps its last value: 1 and then 65534 give base=65534, and both ends of
    // the accepted range pass on the way.
    QTest::newRow("port base bounds") << QStringList{"--port-base", "1", "--port-base", "65534"}
                                      << "base=65534 sim=1";
    QTest::newRow("no cameras") << QStringList{"--sim-cameras", "0"} << "base=1030 sim=0";
    QTest::newRow("four cameras") << QStringList{"--sim-cameras", "4"} << "base=1030 sim=4";
    // The download folder is cleaned: "/tmp/a/../b/" loses the ".." step and the trailing slash
    // and becomes "/tmp/b".
    QTest::newRow("absolute download folder") << QStringList{"--download-folder", "/tmp/a/../b/"}
                                              << "base=1030 sim=1 download=/tmp/b";
    QTest::newRow("driver") << QStringList{"--driver", "/opt/lib/drv.so"}
                            << "base=1030 sim=1 driver=/opt/lib/drv.so";
    // --driver takes a bare name as readily as a path, and repeated camera names are kept once in
    // first-seen order: three --camera values give two entries.
    QTest::newRow("driver by name, cameras named")
        << QStringList{"--driver", "aravis", "--camera", "127.0.0.1", "--camera", "Aravis-Fake-GV01",
                       "--camera", "127.0.0.1"}
        << "base=1030 sim=1 driver=aravis camera=127.0.0.1 camera=Aravis-Fake-GV01";
    QTest::newRow("image formats") << QStringList{"--image-format", "2"}
                                   << "base=1030 sim=1 format=2";
    QTest::newRow("no delay") << QStringList{"--net-performance", "0"} << "base=1030 sim=1 net=0";
    QTest::newRow("largest delay") << QStringList{"--net-performance", "1000000"}
                                   << "base=1030 sim=1 net=1000000";
    // -h is accepted as the short form of --help; the parse still succeeds and the other fields
    // keep their defaults.
    QTest::newRow("help") << QStringList{"-h"} << "help base=1030 sim=1";
    QTest::newRow("version") << QStringList{"--version"} << "version base=1030 sim=1";
    QTest::newRow("allow one network and one host")
        << QStringList{"--allow", "192.168.10.0/24, 10.0.0.5"}
        << "base=1030 sim=1 allow=192.168.10.0/24,10.0.0.5/32";
    QTest::newRow("allow repeated: the lists add up, each network once")
        << QStringList{"--allow", "10.0.0.0/8", "--allow=127.0.0.1,10.0.0.0/8"}
        << "base=1030 sim=1 allow=10.0.0.0/8,127.0.0.1/32";
    QTest::newRow("allow empty: everyone") << QStringList{"--allow", ""} << "base=1030 sim=1 allow=";
    QTest::newRow("allow everything there is") << QStringList{"--allow", "0.0.0.0/0"}
                                               << "base=1030 sim=1 allow=0.0.0.0/0";
    // The listen address is checked but stored as typed, zero-padded parts included.
    QTest::newRow("listen with padded parts") << QStringList{"--listen=127.000.0.01"}
                                              << "listen=127.000.0.01 base=1030 sim=1";
}

void TestRunOptions::accepted()
{
    QFETCH(QStringList, args);
    QFETCH(QString, want);
    RunOptions o;
    QString error;
    // If a row is refused, the parser's error is printed with the failure.
    QVERIFY2(parseRunOptions(argv(args), &o, &error), qPrintable(error));
    QCOMPARE(summary(o), want);
}

void TestRunOptions::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named");  // the error must name this

    QTest::newRow("unknown option") << QStringList{"--fast"} << "--fast";
    QTest::newRow("positional") << QStringList{"extra"} << "extra";
    QTest::newRow("missing value") << QStringList{"--port-base"} << "--port-base";
    QTest::newRow("port base 0") << QStringList{"--port-base", "0"} << "--port-base";
    // The raw-file server uses base + 1, so 65535 would need port 65536 and is refused; 65534 is
    // the highest base.
    QTest::newRow("port base 65535 leaves no raw-file port") << QStringList{"--port-base", "65535"}
                                                             << "--port-base";
    // A value that is not a number is quoted in the error itself, where a range failure names the
    // option instead.
    QTest::newRow("port base not a number") << QStringList{"--port-base", "12ab"} << "12ab";
    QTest::newRow("port base hex") << QStringList{"--port-base", "0x400"} << "--port-base";
    QTest::newRow("five cameras") << QStringList{"--sim-cameras", "5"} << "--sim-cameras";
    QTest::newRow("negative cameras") << QStringList{"--sim-cameras", "-1"} << "--sim-cameras";
    QTest::newRow("image format 3") << QStringList{"--image-format", "3"} << "--image-format";
    QTest::newRow("delay too large") << QStringList{"--net-performance", "1000001"}
                                     << "--net-performance";
    QTest::newRow("delay negative") << QStringList{"--net-performance", "-4"}
                                    << "--net-performance";
    // Only the three-part address is expected to be quoted in the error; the other listen rows
    // just need the option named.
    QTest::newRow("listen three parts") << QStringList{"--listen", "127.0.1"} << "127.0.1";
    QTest::newRow("listen five parts") << QStringList{"--listen", "1.2.3.4.5"} << "--listen";
    QTest::newRow("listen part above 255") << QStringList{"--listen", "1.2.3.256"} << "--listen";
    QTest::newRow("listen host name") << QStringList{"--listen", "localhost"} << "--listen";
    QTest::newRow("listen trailing dot") << QStringList{"--listen", "1.2.3.4."} << "--listen";
    QTest::newRow("listen empty part") << QStringList{"--listen", "1..3.4"} << "--listen";
    QTest::newRow("listen four-digit part") << QStringList{"--listen", "1.2.3.0004"} << "--listen";
    // Port values must be plain decimal digits in range: a leading blank, hex, exponent notation
    // and a value beyond any integer are all refused.
    QTest::newRow("port base with a space") << QStringList{"--port-base", " 5"} << "--port-base";
    QTest::newRow("port base 1e3") << QStringList{"--port-base", "1e3"} << "--port-base";
    QTest::newRow("port base huge") << QStringList{"--port-base", "99999999999999999999"}
                                    << "--port-base";
    QTest::newRow("short option unknown") << QStringList{"-x"} << "-x";
    QTest::newRow("empty download folder") << QStringList{"--download-folder="}
                                           << "--download-folder";
    QTest::newRow("empty driver") << QStringList{"--driver", ""} << "--driver";
    // A camera made only of a blank counts as empty, so values are trimmed before the emptiness
    // check.
    QTest::newRow("empty camera") << QStringList{"--camera", " "} << "--camera";
    // A flag takes no value on the command line, even though the config file accepts words such as
    // yes or no for flags.
    QTest::newRow("value on a flag") << QStringList{"--headless=yes"} << "--headless";
    QTest::newRow("volume without folder") << QStringList{"--volume", "D="} << "--volume";
    QTest::newRow("volume without letter") << QStringList{"--volume", "/mnt"} << "--volume";
    QTest::newRow("volume digit letter") << QStringList{"--volume", "1=/mnt"} << "--volume";
    QTest::newRow("allow host bits past the prefix") << QStringList{"--allow", "10.1.2.3/8"}
                                                     << "10.0.0.0/8";
    QTest::newRow("allow prefix 33") << QStringList{"--allow", "10.0.0.0/33"} << "--allow";
    QTest::newRow("allow a name") << QStringList{"--allow", "camera-net"} << "camera-net";
    // An empty entry between commas is refused, although a wholly empty --allow is accepted.
    QTest::newRow("allow an empty entry") << QStringList{"--allow", "10.0.0.0/8,,127.0.0.1"}
                                          << "empty entry";
    // Volume letters are compared without regard to case and reported upper case, so d and then D
    // collide and the error names D.
    QTest::newRow("volume twice, any case") << QStringList{"--volume", "d=/a", "--volume", "D=/b"}
                                            << "D";
}

void TestRunOptions::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    RunOptions o;
    // A value other than the default 1030, so the check below shows that a refused parse leaves
    // the caller's struct untouched rather than reset to defaults.
    o.portBase = 4242;
    QString error;
    QVERIFY(!parseRunOptions(argv(args), &o, &error));
    QVERIFY2(error.contains(named), qPrintable(error));
    // Nothing half-parsed leaks into the caller's options.
    QCOMPARE(o.portBase, quint16(4242));
}

// Letters are upper-cased, an absolute folder loses its trailing slash, and a relative one is
// resolved against the current directory and cleaned.
void TestRunOptions::volumes()
{
    RunOptions o;
    QString error;
    QVERIFY(parseRunOptions(argv({"--volume", "e=/mnt/ssd1/", "--volume", "F=rel/dir"}), &o,
                            &error));
    QCOMPARE(o.volumes.size(), 2);
    QCOMPARE(o.volumes[0].letter, QChar('E'));
    QCOMPARE(o.volumes[0].folder, QStringLiteral("/mnt/ssd1"));
    QCOMPARE(o.volumes[1].letter, QChar('F'));
    // The expected path is built from the current directory at run time, the same way the parser
    // resolves it.
    QCOMPARE(o.volumes[1].folder, QDir::cleanPath(QDir::currentPath() + "/rel/dir"));
}

void TestRunOptions::help()
{
    const QString text = runOptionsHelp();
    // Every option must appear in the help text, so this list has to grow with each new option.
    for (const char *option : {"--headless", "--listen", "--port-base", "--sim-cameras",
                               "--download-folder", "--volume", "--driver", "--camera",
                               "--image-format", "--net-performance", "--allow", "--log", "--config",
                               "--help", "--version"})
        QVERIFY2(text.contains(QLatin1String(option)), option);
    QVERIFY(runOptionsVersion().contains(QLatin1String("1.00.06")));
}

namespace {

// Writes `text` as the config file `options.conf` of `dir`; its path.
QString writeConfig(const QTemporaryDir &dir, const QByteArray &text)
{
    // Returns an empty string if the file can't be opened or not every byte is written, so a
    // caller can tell failure from a path.
    const QString path = dir.filePath(QStringLiteral("options.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return path;
}

}  // namespace

void TestRunOptions::configFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("want");

    // Keys are option names without dashes; blanks around key and value, a CR before LF, blank
    // lines and # comment lines (indented too) are all ignored.
    QTest::newRow("keys, comments, blanks, CR LF")
        << QByteArray("# service\n\nport-base = 2000\r\n  listen=127.0.0.1  \n"
                      "   # indented comment\nsim-cameras =2\nimage-format= 1\n"
                      "net-performance = 0\ndriver = /opt/drv.so\n")
        << QStringList{}
        << "listen=127.0.0.1 base=2000 sim=2 driver=/opt/drv.so format=1 net=0";
    // Only the first '=' splits key from value, so "D=/srv/a b" stays whole with its inner blank,
    // and the letter is upper-cased as on the command line.
    QTest::newRow("volumes repeat, a value keeps its '=' and blanks")
        << QByteArray("volume = D=/srv/a b\nvolume=e=/srv/c\n") << QStringList{}
        << "base=1030 sim=1 D=/srv/a b E=/srv/c";
    // A matching pair of double or single quotes is stripped, keeping the inner blank; the folder
    // is then cleaned like a command-line value.
    QTest::newRow("quotes around a value")
        << QByteArray("download-folder = \"/srv/rec x/\"\ndriver='/opt/d.so'\n")
        << QStringList{} << "base=1030 sim=1 download=/srv/rec x driver=/opt/d.so";
    // A flag key alone turns it on, while "no" leaves it off.
    QTest::newRow("flags: alone, yes, no")
        << QByteArray("headless\nlog = no\n") << QStringList{} << "headless base=1030 sim=1";
    QTest::newRow("flag words in any case")
        << QByteArray("headless = On\nlog = TRUE\n") << QStringList{}
        << "headless log base=1030 sim=1";
    // A command-line value overrides the file's, while file values the command line doesn't give
    // stay: base 3000 from argv, three cameras from the file.
    QTest::newRow("the command line wins")
        << QByteArray("port-base = 2000\nsim-cameras = 3\n")
        << QStringList{"--port-base", "3000"} << "base=3000 sim=3";
    // Volumes are not merged: any --volume discards every volume the file gave.
    QTest::newRow("command-line volumes replace the file's")
        << QByteArray("volume = D=/srv/a\nvolume = E=/srv/b\n") << QStringList{"--volume", "F=/f"}
        << "base=1030 sim=1 F=/f";
    QTest::newRow("a flag on the command line over no")
        << QByteArray("log = no\n") << QStringList{"--log"} << "log base=1030 sim=1";
    // 99999 in the file would be refused, but because port-base is on the command line that file
    // value is never checked.
    QTest::newRow("the command line wins before a bad file value is read")
        << QByteArray("port-base = 99999\n") << QStringList{"--port-base=5"} << "base=5 sim=1";
    // allow lines accumulate in order, each bare host widened to /32.
    QTest::newRow("allow lines add up, as repeated --allow")
        << QByteArray("allow = 10.0.0.0/8\nallow = 127.0.0.1, 192.168.10.0/24\n") << QStringList{}
        << "base=1030 sim=1 allow=10.0.0.0/8,127.0.0.1/32,192.168.10.0/24";
    QTest::newRow("empty file") << QByteArray() << QStringList{} << "base=1030 sim=1";
}

void TestRunOptions::configFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, args);
    QFETCH(QString, want);
    QTemporaryDir dir;
    const QString path = writeConfig(dir, text);
    QVERIFY(!path.isEmpty());
    RunOptions o;
    QString error;
    // --config comes first, then the row's arguments; the path given is also stored in configFile.
    QVERIFY2(parseRunOptions(argv(QStringList{"--config", path} + args), &o, &error),
             qPrintable(error));
    QCOMPARE(summary(o), want);
    QCOMPARE(o.configFile.value_or(QString()), path);
}

void TestRunOptions::configRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("where");  // ":LINE:" after the file's path
    QTest::addColumn<QString>("named");

    // Errors start with the file path, a colon, the 1-based line number and a colon; blank lines
    // are counted, so the bad key on the third line gives ":3:".
    QTest::newRow("unknown key") << QByteArray("port-base = 2000\n\nprot-base = 1\n") << ":3:"
                                 << "prot-base";
    QTest::newRow("option spelled with dashes") << QByteArray("--log\n") << ":1:" << "--log";
    // The unknown key is quoted in the error, hence the quotes around h.
    QTest::newRow("short name") << QByteArray("h\n") << ":1:" << "\"h\"";
    QTest::newRow("bad value names the option")
        << QByteArray("# c\nport-base = 65535\n") << ":2:" << "--port-base";
    QTest::newRow("value option alone") << QByteArray("listen\n") << ":1:" << "listen needs";
    QTest::newRow("empty value") << QByteArray("download-folder =\n") << ":1:"
                                 << "--download-folder";
    QTest::newRow("flag word") << QByteArray("log = maybe\n") << ":1:" << "maybe";
    QTest::newRow("no key") << QByteArray("= 5\n") << ":1:" << "= 5";
    QTest::newRow("blank inside the key") << QByteArray("port base = 5\n") << ":1:" << "port base";
    // help, version and config are refused as file keys; they only work on the command line.
    QTest::newRow("help in a file") << QByteArray("help\n") << ":1:" << "help";
    QTest::newRow("version in a file") << QByteArray("version = yes\n") << ":1:" << "version";
    QTest::newRow("a file naming a file") << QByteArray("config = /etc/x\n") << ":1:" << "config";
    // The duplicate-letter check spans lines and is reported at the second one.
    QTest::newRow("volume letter twice over two lines")
        << QByteArray("volume = D=/a\nvolume = d=/b\n") << ":2:" << "D";
    QTest::newRow("allow with host bits") << QByteArray("allow = 10.1.2.3/8\n") << ":1:"
                                          << "--allow";
    // Keys are matched case-sensitively.
    QTest::newRow("keys are lower case") << QByteArray("Port-Base = 5\n") << ":1:"
                                         << "Port-Base";
}

void TestRunOptions::configRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, where);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString path = writeConfig(dir, text);
    RunOptions o;
    o.portBase = 4242;
    QString error;
    // No other arguments are given, so every failure comes from the file.
    QVERIFY(!parseRunOptions(argv({"--config", path}), &o, &error));
    QVERIFY2(error.startsWith(path + where), qPrintable(error));
    QVERIFY2(error.contains(named), qPrintable(error));
    QCOMPARE(o.portBase, quint16(4242));
}

// The file itself: missing, given twice, or empty on the command line.
void TestRunOptions::configEntries()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("absent.conf"));
    RunOptions o;
    QString error;
    // A missing file is refused with its path in the error.
    QVERIFY(!parseRunOptions(argv({"--config", missing}), &o, &error));
    QVERIFY2(error.contains(missing), qPrintable(error));
    const QString path = writeConfig(dir, "log\n");
    // --config given twice is refused even when both name the same file.
    QVERIFY(!parseRunOptions(argv({"--config", path, "--config=" + path}), &o, &error));
    QVERIFY2(error.contains("twice"), qPrintable(error));
    QVERIFY(!parseRunOptions(argv({"--config="}), &o, &error));
    QVERIFY2(error.contains("--config"), qPrintable(error));

    // What the file reader keeps of each line, for the keys it does not know.
    QVector<ConfigEntry> entries;
    int line = 0;
    QVERIFY(parseConfigText("a\n b = \n#x\nc = \"\"\nd = \"x'\n", &entries, &line, &error));
    QCOMPARE(entries.size(), 4);
    QCOMPARE(entries[0].line, 1);
    // A key without '=' has no value at all, which is not the same as an empty one.
    QVERIFY(!entries[0].value);
    QCOMPARE(entries[1].line, 2);
    // value_or("?") tells a present empty value (blank after '=' or a stripped "") from an absent
    // one.
    QCOMPARE(entries[1].value.value_or("?"), QString());
    QCOMPARE(entries[2].value.value_or("?"), QString());
    QCOMPARE(entries[3].line, 5);
    // Quotes that don't match are not stripped and stay part of the value.
    QCOMPARE(entries[3].value.value_or("?"), QStringLiteral("\"x'"));
}

// Runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestRunOptions)
#include "tst_runoptions.moc"
