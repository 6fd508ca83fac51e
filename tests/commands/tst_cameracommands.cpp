// The named commands' answers as arvex-client prints them, from a scripted
// server on 127.0.0.1: the text of each answer, and answers of the wrong form
// refused rather than printed.
#include "clientcli.h"
#include "fakeserver.h"

#include "protocol.h"

#include <QtTest>

namespace {

// Ports of this test program: 29800 and up (see CMakeLists.txt).
constexpr quint16 kPortSeed = 29800;

// The id is left 0 here; respond() copies the request's id in before the answer is sent.
QByteArray ackReply(uint8_t result)
{
    QByteArray r(int(kAckSize), 0);
    buildAck(reinterpret_cast<uint8_t *>(r.data()), 0, PKT_COMMAND, result);
    return r;
}

// The declared value length is written apart from the bytes given, so rows can claim more or fewer
// bytes than they supply; replace() swaps in the same count of bytes, keeping the reply at
// kCommandReplySize.
QByteArray commandReply(uint32_t sub, uint32_t valueLength, const QByteArray &value)
{
    QByteArray r(int(kCommandReplySize), 0);
    initCommandReply(reinterpret_cast<uint8_t *>(r.data()), 0, sub, valueLength);
    r.replace(int(kCommandValueOffset), value.size(), value);
    return r;
}

// Each value becomes four little-endian bytes, so {12} gives 0C 00 00 00.
QByteArray words(std::initializer_list<uint32_t> values)
{
    QByteArray out;
    for (const uint32_t v : values) {
        char b[4];
        qToLittleEndian<uint32_t>(v, b);
        out.append(b, 4);
    }
    return out;
}

// The answer with the request's id. For a row that answers a setting's read
// back, the set before it is acknowledged and the refresh answered, as the
// server does.
QVector<QByteArray> respond(const QByteArray &request, const QByteArray &answer)
{
    const auto *d = reinterpret_cast<const uint8_t *>(request.constData());
    const size_t n = size_t(request.size());
    // A full-size command reply carrying CMD_GET_SETTING marks a row that sets a value and reads
    // it back; for those the set gets a result-0 ack and the refresh a reply of 1000, and only the
    // final read gets the row's answer.
    const bool readBack =
        readU32(reinterpret_cast<const uint8_t *>(answer.constData()), size_t(answer.size()), 8) ==
            CMD_GET_SETTING &&
        answer.size() == int(kCommandReplySize);
    QByteArray out = answer;
    if (readBack && readU32(d, n, 8) == CMD_SET_SETTING)
        out = ackReply(0);
    else if (readBack && readU32(d, n, 8) == CMD_REFRESH_CAMERA_SETTINGS)
        out = commandReply(CMD_REFRESH_CAMERA_SETTINGS, 4, words({1000}));
    // Without the request's id at offset 6 the client would not take the answer as its own.
    writeU16(reinterpret_cast<uint8_t *>(out.data()), 6, readU16(d, n, 6));
    return {out};
}

}  // namespace

class TestCameraCommands : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
};

// Each row gives the client's words, the one answer the server sends, whether the client should
// exit with ExitOk, and text expected at the start of standard output or inside standard error.
void TestCameraCommands::answers_data()
{
    QTest::addColumn<QStringList>("words");  // command and its words
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");  // the printed line, or part of the error
    QTest::newRow("settings by name, each read back")
        << QStringList{"set", "bits=12"} << commandReply(CMD_GET_SETTING, 4, words({12})) << true
        << "bits: 12";
    // The read-back of 1280 differs from the 5000 asked, which the client reports as a failure.
    QTest::newRow("a value the camera did not take")
        << QStringList{"set", "width=5000"} << commandReply(CMD_GET_SETTING, 4, words({1280}))
        << false << "did not take";

    // Three bytes are declared, so of "camXYZ" only "cam" is printed.
    QTest::newRow("text parameter up to its length")
        << QStringList{"get-param", "35"} << commandReply(CMD_GET_PARAMETER, 3, "camXYZ") << true
        << "parameter 35: \"cam\"";
    QTest::newRow("text parameter of 160 bytes")
        << QStringList{"get-param", "1016"}
        << commandReply(CMD_GET_PARAMETER, 160, QByteArray(160, 'a')) << true
        << "parameter 1016: \"" + QString(160, 'a') + "\"";
    // 160 bytes of text print in full, while a declared length of 161 is refused as larger than
    // the value area.
    QTest::newRow("text longer than the value area")
        << QStringList{"get-param", "35"} << commandReply(CMD_GET_PARAMETER, 161, "x") << false
        << "value length 161";
    // Each word of the 28 bytes of 0x01 reads 0x01010101, which is 16843009.
    QTest::newRow("sensor block") << QStringList{"get-param", "1013"}
                                  << commandReply(CMD_GET_PARAMETER, 28, QByteArray(28, '\x01'))
                                  << true << "parameter 1013 (sensor):\n  largest format: 16843009 x 16843009";
    QTest::newRow("numeric parameter")
        << QStringList{"get-param", "14"} << commandReply(CMD_GET_PARAMETER, 8, words({1280, 7}))
        << true << "parameter 14: 1280 (second value 7)";
    // A numeric parameter needs 8 value bytes; with 4 it is refused.
    QTest::newRow("numeric parameter of the wrong length")
        << QStringList{"get-param", "14"} << commandReply(CMD_GET_PARAMETER, 4, words({1280}))
        << false << "value length 4";
    // The last word, 4294967295, is -1 as a signed 32-bit value and prints as -0.1 C.
    QTest::newRow("status") << QStringList{"status"}
                            << commandReply(CMD_GET_STATUS, 24, words({1, 2, 3, 4, 5, 4294967295u}))
                            << true
                            << "state: open\nframes in memory: 2 (it holds 3 at this format)\n"
                               "live images: 4\nframes of the last write-to-disk: 5\n"
                               "sensor temperature: -0.1 C\n";
    // Sixteen words are filled although the length says 16 bytes; the printed line uses only the
    // first four.
    QTest::newRow("geometry: all 64 bytes, though the length says 16")
        << QStringList{"geometry"}
        << commandReply(CMD_GET_STREAMING_GEOMETRY, 16,
                        words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}))
        << true << "streaming geometry: 1 x 2 at 3 bits, 4 bytes per row\n";
    QTest::newRow("calibration complete")
        << QStringList{"calib-progress"}
        << commandReply(CMD_GET_CALIBRATION_PROGRESS, 12, words({5, 5, 1})) << true
        << "calibration: 5 of 5 steps, complete";
    QTest::newRow("image bytes") << QStringList{"refresh-settings"}
                                 << commandReply(CMD_REFRESH_CAMERA_SETTINGS, 4, words({1310720}))
                                 << true << "image bytes: 1310720";
    // The answer's sub-command differs from the one the request carried, so it is refused rather
    // than printed.
    QTest::newRow("reply to another sub-command")
        << QStringList{"get-setting", "3"} << commandReply(CMD_QUERY_SETTING, 4, words({8}))
        << false << "a reply to sub-command 9, not 10";
    QTest::newRow("an ack where values were asked for")
        << QStringList{"status"} << ackReply(0) << false << "an acknowledgement (result 0)";
    QTest::newRow("a reply where an ack was due")
        << QStringList{"live", "on"} << commandReply(CMD_LIVE, 0, QByteArray()) << false
        << "instead of an acknowledgement";
    QTest::newRow("flash write acknowledged") << QStringList{"flash", "write"} << ackReply(0)
                                              << true << "settings written to the camera's flash (acknowledged";
    // Every answer is an ack: the read-back after the set gets no value.
    QTest::newRow("set-setting without a read-back")
        << QStringList{"set-setting", "0x6d", "-1"} << ackReply(0) << false
        << "an acknowledgement (result 0)";
}

void TestCameraCommands::answers()
{
    QFETCH(QStringList, words);
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    FakeServer server;
    // reply is captured by reference; it outlives server, which is destroyed first at the end of
    // this function.
    QVERIFY(server.start(kPortSeed, [&reply](int, const QByteArray &request) {
        return respond(request, reply);
    }));
    // The first word is the command; the rest follow the address, as on a real command line.
    const QString command = words.takeFirst();
    ClientInvocation inv;
    QString error;
    QVERIFY2(parseClientArguments(QStringList{"arvex-client", "--port-base",
                                              QString::number(server.portBase()), "--timeout",
                                              "2000", command, "127.0.0.1"} +
                                      words,
                                  &inv, &error),
             qPrintable(error));
    // Set after parsing so the in-process client refuses any address outside loopback.
    inv.loopbackOnly = true;
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    // runClient runs in this process and writes into the two strings, so no program is started.
    const int exit = runClient(inv, outStream, errStream);
    // Rows marked ok must exit with ExitOk and begin standard output with the text; the others
    // must fail and name the problem on standard error.
    QCOMPARE(exit == ExitOk, ok);
    if (ok)
        QVERIFY2(out.startsWith(text), qPrintable(out));
    else
        QVERIFY2(err.contains(text), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestCameraCommands)
#include "tst_cameracommands.moc"
