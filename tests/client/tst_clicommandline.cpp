// arvex-client's command line without a server: numbers and sub-commands as
// typed, the options and words each command takes, and --help naming them.
#include "clientcli.h"
#include "clinumbers.h"

#include <QtTest>

// Data-driven tests: each *_data slot declares columns and adds named rows, and QtTest then runs
// the slot of the same name once per row, with QFETCH reading that row's values.
class TestCliCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void subCommandText_data();
    void subCommandText();
    void wireNumbers_data();
    void wireNumbers();
    void cliArguments_data();
    void cliArguments();
    void helpNamesEveryCommand();
};

void TestCliCommandLine::subCommandText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number");  // -1: refused
    // The first five rows spell one sub-command five ways, all giving 34: plain decimal, hex 0x22
    // (2*16+2 = 34), the dashed name, the constant, and the constant without its CMD_ prefix.
    QTest::newRow("decimal") << "34" << qint64(34);
    QTest::newRow("hex") << "0x22" << qint64(34);
    QTest::newRow("name") << "get-status" << qint64(34);
    QTest::newRow("constant") << "CMD_GET_STATUS" << qint64(34);
    QTest::newRow("upper underscores") << "GET_STATUS" << qint64(34);
    // A leading zero does not switch to octal: "010" gives ten, not eight.
    QTest::newRow("leading zero is decimal") << "010" << qint64(10);
    // A number with no known name is still accepted, so a sub-command can be sent by number alone.
    QTest::newRow("unknown number still sent") << "99" << qint64(99);
    QTest::newRow("unknown name") << "get-everything" << qint64(-1);
    // 4294967296 is 2^32, one past the largest unsigned 32-bit value, so it is refused rather than
    // wrapped to 0.
    QTest::newRow("too large") << "4294967296" << qint64(-1);
}

// The parse returns an optional. It must be empty exactly when the row expects -1, and otherwise
// hold that number. qint64 lets the unsigned value and the -1 marker share one column.
void TestCliCommandLine::subCommandText()
{
    QFETCH(QString, text);
    QFETCH(qint64, number);
    const auto sub = subCommandFromText(text);
    QCOMPARE(sub.has_value(), number >= 0);
    if (sub)
        QCOMPARE(qint64(*sub), number);
}

// Wire numbers are 32 bits wide. Unsigned text up to 4294967295 and signed text down to
// -2147483648 both land in those 32 bits, and -1 in the column marks refusal.
void TestCliCommandLine::wireNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number");  // -1: refused
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("largest") << "4294967295" << qint64(0xFFFFFFFF);
    // Signed text is stored as its two's-complement bits, so -1 becomes 0xFFFFFFFF, the same as
    // the largest unsigned value above.
    QTest::newRow("minus one") << "-1" << qint64(0xFFFFFFFF);
    // -2147483648 is the smallest int32, with bits 0x80000000. One lower no longer fits either
    // reading and is refused.
    QTest::newRow("most negative") << "-2147483648" << qint64(0x80000000);
    QTest::newRow("below int32") << "-2147483649" << qint64(-1);
    QTest::newRow("hex") << "0xCAB74B51" << qint64(0xCAB74B51);
    // Hex is held to 32 bits too: 0x100000000 needs 33.
    QTest::newRow("hex too wide") << "0x100000000" << qint64(-1);
    QTest::newRow("hex negative") << "0x-1" << qint64(-1);
    // Trailing letters refuse the whole text; the leading 12 is not taken on its own.
    QTest::newRow("junk") << "12abc" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void TestCliCommandLine::wireNumbers()
{
    QFETCH(QString, text);
    QFETCH(qint64, number);
    const auto v = parseWireNumber(text);
    QCOMPARE(v.has_value(), number >= 0);
    if (v)
        QCOMPARE(qint64(*v), number);
}

// Each row gives the words after the program name, a fragment the error message must contain
// (empty when the parse must succeed), and the command the parse must report on success.
void TestCliCommandLine::cliArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");  // empty: accepted
    QTest::addColumn<QString>("command");

    QTest::newRow("discover") << QStringList{"discover", "127.0.0.1"} << "" << "discover";
    // Global options may come before the command word, each followed by its value.
    QTest::newRow("options first") << QStringList{"--port-base", "2000", "--timeout", "50", "nop",
                                                  "127.0.0.1"}
                                   << "" << "nop";
    QTest::newRow("raw-info") << QStringList{"raw-info", "127.0.0.1", "3"} << "" << "raw-info";
    QTest::newRow("open raw") << QStringList{"open", "127.0.0.1", "--raw", "2"} << "" << "open";
    // A negative word after the command is read as a value, not as an unknown option.
    QTest::newRow("generic with negative") << QStringList{"command", "127.0.0.1", "live", "-1"}
                                           << "" << "command";
    QTest::newRow("no command") << QStringList{} << "no command" << "";
    QTest::newRow("unknown command") << QStringList{"fly", "127.0.0.1"} << "fly" << "";
    QTest::newRow("no address") << QStringList{"nop"} << "address" << "";
    // A dotted address with too few parts is refused, and the message quotes it back.
    QTest::newRow("bad address") << QStringList{"nop", "127.1"} << "127.1" << "";
    QTest::newRow("host name") << QStringList{"nop", "localhost"} << "" << "nop";
    // An underscore or '!' makes the word neither an address nor a host name.
    QTest::newRow("no host name") << QStringList{"nop", "bad_host!"} << "bad_host!" << "";
    // --version succeeds without a command, so the reported command stays empty.
    QTest::newRow("version") << QStringList{"--version"} << "" << "";
    // The --name=value form works as well, and -7 after the address is still a value, not an
    // option.
    QTest::newRow("negative number after options")
        << QStringList{"--timeout=50", "set-param", "127.0.0.1", "500", "-7"} << "" << "set-param";
    // A setting may be given by name or by number, each as NAME=VALUE.
    QTest::newRow("set by name") << QStringList{"set", "127.0.0.1", "bits=12", "width=640", "110=480"}
                                 << "" << "set";
    QTest::newRow("set without a value") << QStringList{"set", "127.0.0.1", "bits"} << "NAME=VALUE"
                                         << "";
    QTest::newRow("set of no setting") << QStringList{"set", "127.0.0.1", "colour=3"} << "colour"
                                       << "";
    QTest::newRow("set of junk") << QStringList{"set", "127.0.0.1", "bits=twelve"} << "twelve" << "";
    QTest::newRow("get by name") << QStringList{"get", "127.0.0.1", "bits", "width", "height"} << ""
                                 << "get";
    QTest::newRow("get nothing") << QStringList{"get", "127.0.0.1"} << "setting names" << "";
    // An option valid for some commands is refused on others, and the message names both the
    // command and the option.
    QTest::newRow("image option on another command")
        << QStringList{"status", "127.0.0.1", "--out", "x.png"} << "status takes no --out" << "";
    QTest::newRow("grab stop takes no frames")
        << QStringList{"grab", "stop", "127.0.0.1", "--frames", "3"} << "grab stop takes no --frames"
        << "";
    // Sequences, streams and output files.
    QTest::newRow("read a range to numbered files")
        << QStringList{"read", "127.0.0.1", "--frames", "3..7", "--out", "f%04d.png"} << "" << "read";
    // One raw file may hold a whole range, while image files need a number in their name when
    // there is more than one frame.
    QTest::newRow("read a range to one raw file")
        << QStringList{"read", "127.0.0.1", "--frames", "0..9", "--out", "take.raw"} << "" << "read";
    QTest::newRow("read live images to TIFF")
        << QStringList{"read", "127.0.0.1", "--count", "5", "--out", "l%d.tiff"} << "" << "read";
    // Ten frames written to one PNG name would each overwrite the last, so the parse asks for a
    // frame number in the name.
    QTest::newRow("range to one image file")
        << QStringList{"read", "127.0.0.1", "--frames", "0..9", "--out", "f.png"} << "frame number"
        << "";
    // A single frame may go to a plain image name.
    QTest::newRow("one frame of a range to one file")
        << QStringList{"read", "127.0.0.1", "--frames", "4", "--out", "f.png"} << "" << "read";
    // A range must run upward; 9..3 is refused with the A <= B rule in the message.
    QTest::newRow("range backwards") << QStringList{"read", "127.0.0.1", "--frames", "9..3", "--out",
                                                    "f%d.png"}
                                     << "A <= B" << "";
    // --frames and --count each say how many images to read, so giving both is refused.
    QTest::newRow("range and count")
        << QStringList{"read", "127.0.0.1", "--frames", "1..2", "--count", "2", "--out", "f%d.png"}
        << "give one" << "";
    // A range together with --source is refused, and the message points to --count.
    QTest::newRow("range of live images")
        << QStringList{"read", "127.0.0.1", "--frames", "1..2", "--source", "0", "--out", "f%d.png"}
        << "--count" << "";
    QTest::newRow("unknown extension") << QStringList{"read", "127.0.0.1", "--out", "x.bmp"}
                                       << "unknown extension .bmp" << "";
    QTest::newRow("no extension") << QStringList{"read", "127.0.0.1", "--out", "x"} << "no extension"
                                  << "";
    // An output name may hold only one number conversion. Both two %d and a %s are refused with
    // the same message.
    QTest::newRow("two numbers in a name")
        << QStringList{"read", "127.0.0.1", "--count", "2", "--out", "%d-%d.png"} << "at most one"
        << "";
    QTest::newRow("other conversion in a name")
        << QStringList{"read", "127.0.0.1", "--out", "x%s.png"} << "at most one" << "";
    // --seconds takes a fraction, here two and a half.
    QTest::newRow("stream") << QStringList{"stream", "127.0.0.1", "--seconds", "2.5", "--json"} << ""
                            << "stream";
    QTest::newRow("stream to one image file")
        << QStringList{"stream", "127.0.0.1", "--out", "s.png"} << "frame number" << "";
    // A duration of zero is refused.
    QTest::newRow("stream for no time") << QStringList{"stream", "127.0.0.1", "--seconds", "0"}
                                        << "--seconds" << "";
    QTest::newRow("stream takes no index") << QStringList{"stream", "127.0.0.1", "--index", "2"}
                                           << "stream takes no --index" << "";
    // An option at the end with no value after it is refused, and the message names that option.
    QTest::newRow("missing value") << QStringList{"nop", "127.0.0.1", "--timeout"} << "--timeout"
                                   << "";
    QTest::newRow("raw-info without index") << QStringList{"raw-info", "127.0.0.1"} << "index"
                                            << "";
    // Unlike the generic command's arguments, a raw-info index must not be negative.
    QTest::newRow("raw-info negative") << QStringList{"raw-info", "127.0.0.1", "-1"} << "-1" << "";
    // --raw and --memory each pick the target to open, so only one of them may be given.
    QTest::newRow("both raw and memory") << QStringList{"open", "127.0.0.1", "--raw", "1",
                                                        "--memory", "5"}
                                         << "one" << "";
    QTest::newRow("memory on close") << QStringList{"close", "127.0.0.1", "--memory", "5"}
                                     << "--memory" << "";
    QTest::newRow("raw on discover") << QStringList{"discover", "127.0.0.1", "--raw", "1"}
                                     << "--raw" << "";
    QTest::newRow("bad timeout") << QStringList{"--timeout", "0", "nop", "127.0.0.1"}
                                 << "--timeout" << "";
    QTest::newRow("bad port base") << QStringList{"--port-base", "65535", "nop", "127.0.0.1"}
                                   << "--port-base" << "";
    QTest::newRow("unknown sub-command") << QStringList{"command", "127.0.0.1", "warp"}
                                         << "sub-command" << "";
    // Command arguments are integers only, so 1.5 is refused.
    QTest::newRow("bad argument") << QStringList{"command", "127.0.0.1", "3", "1.5"} << "1.5"
                                  << "";
    // nop takes nothing after the address, so a further word is refused.
    QTest::newRow("extra argument") << QStringList{"nop", "127.0.0.1", "7"} << "7" << "";
    QTest::newRow("unknown option") << QStringList{"--fast", "nop", "127.0.0.1"} << "--fast" << "";
}

// Runs one row: the parse result must match the row, a success must report the expected command,
// and a failure must mention the expected fragment.
void TestCliCommandLine::cliArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, command);
    ClientInvocation inv;
    QString message;
    // The program name is put in front because the parser takes a full argument list with argv[0]
    // first.
    const bool ok = parseClientArguments(QStringList{"arvex-client"} + args, &inv, &message);
    QCOMPARE(ok, error.isEmpty());
    // On failure only a fragment of the message is checked, so its wording can grow without
    // breaking rows.
    if (ok)
        QCOMPARE(inv.command, command);
    else
        QVERIFY2(message.contains(error), qPrintable(message));
}

void TestCliCommandLine::helpNamesEveryCommand()
{
    // Each command the parser takes is in the one help text, with its words.
    const QString help = clientHelp();
    const QStringList commands = {"discover", "raw-list", "raw-info", "open", "close", "nop",
                                  "command", "get-param", "set-param", "get-setting",
                                  "set-setting", "set", "get", "refresh-settings", "status", "live",
                                  "geometry", "reset", "flash", "calib-progress", "w2d start",
                                  "w2d stop", "w2d progress", "save-raw", "read", "grab start",
                                  "grab stop", "trigger-index", "calibrate", "stream"};
    // Each command must appear as two spaces, the command, a space and ADDRESS. It must start a
    // usage line in that layout; a word that only appears in prose would not pass.
    for (const QString &command : commands)
        QVERIFY2(help.contains(QStringLiteral("  %1 ADDRESS").arg(command)), qPrintable(command));
    // Options only need to appear somewhere in the help text.
    for (const char *option : {"--port-base", "--timeout", "--raw", "--memory", "--packet-size",
                               "--rounds", "--folder", "--watch", "--version", "--help", "--json",
                               "--verbose", "--seconds", "--frames", "--count"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
    QVERIFY(help.contains(QLatin1String("Exit status")));
    QVERIFY(clientVersion().startsWith(QLatin1String("arvex-client ")));
}

// The test's main needs no GUI. The .moc include is required because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCliCommandLine)
#include "tst_clicommandline.moc"
