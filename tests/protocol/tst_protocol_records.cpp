// The records beyond the plain header and replies: the CMD_READ_IMAGE
// request and reply, PKT_RESEND both ways, the path requests and their path
// field, the write-to-disk record and the volume choice. Encode then decode,
// and decode what a hostile or cut datagram holds.
#include "protocol.h"

#include <QtTest>

#include <cstring>
#include <vector>

namespace {

// A heap copy of exactly `bytes`, so that AddressSanitizer sees any overread.
std::vector<uint8_t> exact(const QByteArray &bytes)
{
    // std::vector holds exactly the datagram's bytes with nothing after them, so any read past the
    // end is visible to AddressSanitizer.
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

// A datagram with the path field at 80 holding `field` (no NUL added).
QByteArray withPathField(const QByteArray &field)
{
    // Every byte before the field is zero, so only the field's bytes differ between rows.
    return QByteArray(int(kPathRequestOffset), '\0') + field;
}

CommandReply replyOf(const std::vector<uint8_t> &bytes)
{
    // The reply is decoded from exactly the bytes held, so a cut vector shows as a short reply.
    return decodeCommandReply(bytes.data(), bytes.size());
}

}  // namespace

class TestProtocolRecords : public QObject
{
    Q_OBJECT

private slots:
    void openRequests();
    void readImageRequest();
    void imageReplyRoundTrip_data();
    void imageReplyRoundTrip();
    void imageReplyRefused_data();
    void imageReplyRefused();
    void resendRoundTrip_data();
    void resendRoundTrip();
    void resendDecodeBounds_data();
    void resendDecodeBounds();
    void pathRequests();
    void pathRequestRefused_data();
    void pathRequestRefused();
    void pathField_data();
    void pathField();
    void pathFieldPadding_data();
    void pathFieldPadding();
    void w2dRecordRoundTrip();
    void w2dRecordHostile_data();
    void w2dRecordHostile();
    void volumeChoice_data();
    void volumeChoice();
};

void TestProtocolRecords::openRequests()
{
    uint8_t out[kOpenRequestSize];
    const size_t camera = buildOpenCameraRequest(out, 2, 256);
    // A camera open carries one argument, the memory size, so decodeOpenRequest reads the raw-file
    // number from past the request's end as zero.
    QCOMPARE(camera, kCommandArgsOffset + 4);
    QCOMPARE(readU32(out, camera, kSubCommandOffset), CMD_OPEN);
    QCOMPARE(decodeOpenRequest(out, camera).memoryMb, 256u);
    QCOMPARE(decodeOpenRequest(out, camera).rawFileNumber, 0);  // past the request
    const size_t raw = buildOpenRawFileRequest(out, 3, 0x1207);
    QCOMPARE(raw, kOpenRequestSize);
    // The raw-file open is a full kOpenRequestSize request. The header's selector byte holds only
    // the low byte 0x07 of 0x1207, while decodeOpenRequest recovers the whole number.
    QCOMPARE(int(decodeHeader(out, raw).resultOrSelector), 0x07);  // the selector
    QCOMPARE(decodeOpenRequest(out, raw).memoryMb, 0u);
    QCOMPARE(decodeOpenRequest(out, raw).rawFileNumber, 0x1207);
}

void TestProtocolRecords::readImageRequest()
{
    uint8_t out[kReadImageRequestSize + 4];
    // The four spare 0xEE bytes show any write past the request.
    std::memset(out, 0xEE, sizeof out);
    const ReadImageRequest sent{IMAGE_SOURCE_INDEX, 77, 40200, 1500};
    QCOMPARE(buildReadImageRequest(out, 9, sent, 3), kReadImageRequestSize);
    QCOMPARE(int(out[kReadImageRequestSize]), 0xEE);
    const PacketHeader h = decodeHeader(out, kReadImageRequestSize);
    // The last builder argument, 3, goes to the header's selector byte.
    QCOMPARE(int(h.resultOrSelector), 3);
    QCOMPARE(int(h.type), int(PKT_COMMAND));
    QCOMPARE(readU32(out, kReadImageRequestSize, kSubCommandOffset), CMD_READ_IMAGE);
    const ReadImageRequest got = decodeReadImageRequest(out, kReadImageRequestSize);
    QCOMPARE(got.source, sent.source);
    QCOMPARE(got.index, sent.index);
    QCOMPARE(got.dataPort, sent.dataPort);
    QCOMPARE(got.packetSize, sent.packetSize);
    // A data port word with high bits: only its low 16 bits name the port.
    writeU32(out, kCommandArgsOffset + 4 * ReadImageArg::DataPort, 0x12345678u);
    QCOMPARE(decodeReadImageRequest(out, kReadImageRequestSize).dataPort, uint16_t(0x5678));
    // Cut before the packet size: it reads as zero.
    QCOMPARE(decodeReadImageRequest(out, kReadImageRequestSize - 4).packetSize, 0u);
}

void TestProtocolRecords::imageReplyRoundTrip_data()
{
    // The value length shows the layout. Raw and JPEG use five words (20 bytes). Fast JPEG adds a
    // part-count word (24) and one word per part, so 3 parts give 36.
    QTest::addColumn<uint>("format");
    QTest::addColumn<QVector<uint32_t>>("parts");
    QTest::addColumn<uint>("valueLength");
    QTest::newRow("raw") << IMAGE_FORMAT_RAW << QVector<uint32_t>{} << 20u;
    QTest::newRow("JPEG") << IMAGE_FORMAT_JPEG << QVector<uint32_t>{} << 20u;
    QTest::newRow("fast JPEG, 3 parts") << IMAGE_FORMAT_FAST_JPEG << QVector<uint32_t>{5, 7, 9} << 36u;
    QTest::newRow("fast JPEG, no parts") << IMAGE_FORMAT_FAST_JPEG << QVector<uint32_t>{} << 24u;
    QVector<uint32_t> full;
    for (uint32_t i = 0; i < kImageReplyMaxParts; ++i)
        full << i + 1;
    // kImageReplyMaxParts parts reach 160 bytes, filling the value area from 16 to the end of the
    // reply. That means (160 − 24)/4 = 34 parts fit, and the refusal row expects "35 JPEG parts"
    // for one more.
    QTest::newRow("fast JPEG, the value area full") << IMAGE_FORMAT_FAST_JPEG << full << 160u;
}

void TestProtocolRecords::imageReplyRoundTrip()
{
    QFETCH(uint, format);
    QFETCH(QVector<uint32_t>, parts);
    QFETCH(uint, valueLength);
    ImageDescription d;
    d.format = format;
    // For fast JPEG the transfer size must equal the sum of the parts, which the decoder checks.
    // Other formats take an arbitrary 10000.
    for (uint32_t p : parts)
        d.sendSize += p;
    if (format != IMAGE_FORMAT_FAST_JPEG)
        d.sendSize = 10000;
    d.width = 100;
    d.height = 50;
    d.bitsPerPixel = 12;
    d.partSizes = parts;
    std::vector<uint8_t> reply(kCommandReplySize);
    QCOMPARE(buildImageReply(reply.data(), 0x55, d), kCommandReplySize);
    const CommandReply r = replyOf(reply);
    QVERIFY(r.valid);
    QCOMPARE(r.subCommand, CMD_READ_IMAGE);
    QCOMPARE(r.valueLength, valueLength);
    QString why;
    const auto back = decodeImageReply(r, &why);
    QVERIFY2(back, qPrintable(why));
    QCOMPARE(back->format, d.format);
    QCOMPARE(back->sendSize, d.sendSize);
    QCOMPARE(back->width, 100u);
    QCOMPARE(back->height, 50u);
    QCOMPARE(back->bitsPerPixel, 12u);
    QCOMPARE(back->partSizes, parts);
}

void TestProtocolRecords::imageReplyRefused_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("problem");
    // A valid fast-JPEG reply with parts 5 and 7 summing to 12. Each row changes one thing, so
    // each refusal is caused by that change alone.
    std::vector<uint8_t> good(kCommandReplySize);
    ImageDescription d;
    d.format = IMAGE_FORMAT_FAST_JPEG;
    d.sendSize = 12;
    d.partSizes = {5, 7};
    buildImageReply(good.data(), 1, d);
    const QByteArray base = bytesOf(good.data(), good.size());
    auto with = [&base](size_t offset, uint32_t value) {
        QByteArray b = base;
        writeU32(reinterpret_cast<uint8_t *>(b.data()), offset, value);
        return b;
    };
    // 175 bytes is one short of a command reply, so the reply is invalid before any image field is
    // read.
    QTest::newRow("cut short") << base.left(175) << "not an image description";
    QTest::newRow("another sub-command")
        << with(CommandReplyOffset::SubCommand, CMD_GET_STATUS) << "not an image description";
    QTest::newRow("unknown format") << with(ImageReplyOffset::Format, 3) << "unknown image format 3";
    QTest::newRow("more parts than fit")
        << with(ImageReplyOffset::PartCount, kImageReplyMaxParts + 1) << "35 JPEG parts";
    // A part count of 0xFFFFFFFF must be refused from the count alone, before any part word is
    // read.
    QTest::newRow("a huge part count") << with(ImageReplyOffset::PartCount, 0xFFFFFFFFu)
                                       << "4294967295 JPEG parts";
    QTest::newRow("parts do not add up") << with(ImageReplyOffset::SendSize, 13)
                                         << "add up to 12 bytes, the transfer to 13";
}

void TestProtocolRecords::imageReplyRefused()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, problem);
    const std::vector<uint8_t> bytes = exact(reply);
    QString why;
    QVERIFY(!decodeImageReply(replyOf(bytes), &why));
    // The check matches a substring of the reason, so the rest of the message can change without
    // breaking it.
    QVERIFY2(why.contains(problem), qPrintable(why));
}

void TestProtocolRecords::resendRoundTrip_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("datagrams");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("two") << 2 << 1;
    QTest::newRow("one datagram full") << int(kMaxResendIndicesPerDatagram) << 1;
    QTest::newRow("one more") << int(kMaxResendIndicesPerDatagram) + 1 << 2;
    // kMaxSegments indices, one per segment of the largest transfer, split into 17 datagrams.
    QTest::newRow("every index of a transfer") << int(kMaxSegments) << 17;
}

void TestProtocolRecords::resendRoundTrip()
{
    QFETCH(int, count);
    QFETCH(int, datagrams);
    QVector<uint16_t> indices;
    for (int i = 0; i < count; ++i)
        indices << uint16_t(count - 1 - i);
    // The first request id is 0xFFFE, so the third datagram's id wraps to 0x0000.
    const QVector<QByteArray> sent = buildResendDatagrams(indices, 0xFFFE, 2);
    QCOMPARE(sent.size(), datagrams);
    QVector<uint16_t> back;
    for (int k = 0; k < sent.size(); ++k) {
        const std::vector<uint8_t> bytes = exact(sent[k]);
        // Each datagram must fit a receive buffer, which is what limits the indices per datagram.
        QVERIFY(bytes.size() <= kReceiveBufferSize);
        const PacketHeader h = decodeHeader(bytes.data(), bytes.size());
        QCOMPARE(int(h.type), int(PKT_RESEND));
        QCOMPARE(int(h.resultOrSelector), 2);
        QCOMPARE(h.requestId, uint16_t(0xFFFE + k));  // wraps
        QCOMPARE(int(h.length), int(bytes.size()));
        const ResendRequest r = decodeResendRequest(bytes.data(), bytes.size());
        // Only the final datagram sets last. In built datagrams the declared count always matches
        // the indices carried.
        QCOMPARE(r.last, k + 1 == sent.size());
        QCOMPARE(r.declared, r.usable);
        for (uint32_t i = 0; i < r.usable; ++i)
            back << r.index(i);
    }
    QCOMPARE(back, indices);
}

void TestProtocolRecords::resendDecodeBounds_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<uint>("declared");
    QTest::addColumn<uint>("usable");
    QTest::addColumn<bool>("last");
    // Builds a resend datagram whose count word says n while carrying `carried` zero indices, so
    // the declared count and the bytes can disagree.
    auto resend = [](uint32_t n, uint32_t last, int carried) {
        QByteArray b(int(kResendIndicesOffset) + 2 * carried, '\0');
        auto *p = reinterpret_cast<uint8_t *>(b.data());
        writeU32(p, ResendOffset::Count, n);
        writeU32(p, ResendOffset::Last, last);
        return b;
    };
    QTest::newRow("empty datagram") << QByteArray() << 0u << 0u << false;
    // Cutting at 10 bytes keeps the low bytes 5,0 of the count, so declared reads 5. The last word
    // at 12 is gone, so last reads false, and no index arrived.
    QTest::newRow("cut inside n") << resend(5, 1, 0).left(10) << 5u << 0u << false;
    // usable is capped by the whole 2-byte indices that arrived, here 2, not by the declared 100.
    QTest::newRow("n beyond what arrived") << resend(100, 1, 2) << 100u << 2u << true;
    // A trailing single byte is not a whole index and is not counted.
    QTest::newRow("odd byte not an index") << resend(3, 0, 2) + '\x01' << 3u << 2u << false;
    // usable follows the declared zero even though four indices follow. A last word of 2 counts as
    // set, so any nonzero value means last.
    QTest::newRow("n zero, indices behind it") << resend(0, 2, 4) << 0u << 0u << true;
    QTest::newRow("more than a receive buffer")
        << resend(0xFFFFFFFFu, 1, 5000) << 0xFFFFFFFFu << kMaxResendIndicesPerDatagram << true;
}

void TestProtocolRecords::resendDecodeBounds()
{
    QFETCH(QByteArray, datagram);
    QFETCH(uint, declared);
    QFETCH(uint, usable);
    QFETCH(bool, last);
    const std::vector<uint8_t> bytes = exact(datagram);
    const ResendRequest r = decodeResendRequest(bytes.data(), bytes.size());
    QCOMPARE(r.declared, declared);
    QCOMPARE(r.usable, usable);
    QCOMPARE(r.last, last);
    for (uint32_t i = 0; i < r.usable; ++i)
        QCOMPARE(r.index(i), uint16_t(0));
}

void TestProtocolRecords::pathRequests()
{
    uint8_t out[kPathRequestSize];
    QString why;
    WriteToDiskRequest start{1, 2, encodeVolumeChoice("DE"), 7, 0xCAFE};
    // The backslash is stored as it stands; the path is not rewritten.
    const auto size = buildWriteToDiskRequest(out, 4, start, QStringLiteral("Rec\\Take1"), &why);
    QVERIFY2(size, qPrintable(why));
    QCOMPARE(*size, kPathRequestSize);
    QCOMPARE(readU32(out, *size, kSubCommandOffset), CMD_WRITE_TO_DISK);
    const WriteToDiskRequest w = decodeWriteToDiskRequest(out, *size);
    QCOMPARE(w.start, 1u);
    QCOMPARE(w.volumeCount, 2u);
    QCOMPARE(decodeVolumeChoice(w.volumeCount, w.volumeChoice), QStringLiteral("DE"));
    QCOMPARE(w.options, 7u);
    QCOMPARE(w.passThrough, 0xCAFEu);
    QCOMPARE(decodePathField(out, *size), QByteArray("Rec\\Take1"));
    // After the path's NUL, the rest of the 512-byte field must be zeros.
    QVERIFY(pathFieldPadded(out, *size));

    // A stop carries its start word alone.
    QVERIFY(buildWriteToDiskRequest(out, 5, WriteToDiskRequest{}, QString(), &why));
    // The stop request is built into the same buffer after the start request.
    QCOMPARE(int(decodeHeader(out, kPathRequestSize).length), int(kCommandArgsOffset + 4));
    // The field decodes as empty although the start's path was still in the buffer, so building
    // the stop must clear at least the field's first byte.
    QCOMPARE(decodePathField(out, kPathRequestSize), QByteArray(""));

    const SaveRawFileRequest save{3, 0, 9, 4};
    // é is a single Latin-1 byte, 0xE9, so this path is accepted and stored byte for byte.
    QVERIFY(buildSaveRawFileRequest(out, 6, save, QString::fromLatin1("D:\\Rec\\\xE9t\xE9"), &why));
    QCOMPARE(readU32(out, kPathRequestSize, kSubCommandOffset), CMD_SAVE_RAW_FILE);
    const SaveRawFileRequest s = decodeSaveRawFileRequest(out, kPathRequestSize);
    QCOMPARE(s.from, 3u);
    QCOMPARE(s.b, 0u);
    QCOMPARE(s.count, 9u);
    QCOMPARE(s.folderChars, 4u);
    QCOMPARE(decodePathField(out, kPathRequestSize), QByteArray("D:\\Rec\\\xE9t\xE9"));
}

void TestProtocolRecords::pathRequestRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("argCount");
    QTest::addColumn<QString>("problem");
    // A 512-byte field holds 511 path bytes plus the NUL.
    QTest::newRow("511 bytes fit") << QString(511, 'a') << 5 << QString();
    QTest::newRow("512 bytes") << QString(512, 'a') << 5 << "at most 511 fit";
    // The euro sign has no Latin-1 byte, so the path is refused.
    QTest::newRow("not Latin-1") << QString::fromUtf8("Rec/\xE2\x82\xAC") << 5 << "cannot take";
    QTest::newRow("an embedded NUL") << (QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << 5
                                     << "cannot take";
    QTest::newRow("16 arguments fit") << "x" << 16 << QString();
    QTest::newRow("17 arguments") << "x" << 17 << "at most 16 arguments";
}

void TestProtocolRecords::pathRequestRefused()
{
    QFETCH(QString, path);
    QFETCH(int, argCount);
    QFETCH(QString, problem);
    uint8_t out[kPathRequestSize];
    // All 17 slots exist, so the 17-argument row reads inside the array even though the builder is
    // expected to refuse it.
    const uint32_t args[17] = {};
    QString why;
    const auto size = buildPathRequest(out, 1, CMD_SAVE_RAW_FILE, args, size_t(argCount), path, &why);
    QCOMPARE(size.has_value(), problem.isEmpty());
    if (size)
        QCOMPARE(QString::fromLatin1(*decodePathField(out, *size)), path);
    else
        QVERIFY2(why.contains(problem), qPrintable(why));
}

void TestProtocolRecords::pathField_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("511 bytes and NUL")
        << withPathField(QByteArray(511, 'a') + '\0') << true << QByteArray(511, 'a');
    // The NUL lies at byte 512 of the field, just outside it, so the field has no terminator and
    // is refused.
    QTest::newRow("512 bytes, no NUL") << withPathField(QByteArray(512, 'a') + '\0') << false
                                       << QByteArray();
    QTest::newRow("600 bytes") << withPathField(QByteArray(600, 'a') + '\0') << false << QByteArray();
    QTest::newRow("the first NUL ends it")
        << withPathField(QByteArray("ab\0cd\0", 6)) << true << QByteArray("ab");
    // A field cut off by the datagram's end before any NUL is refused, not read as a shorter path.
    QTest::newRow("the datagram ends before a NUL") << withPathField("abcdef") << false
                                                    << QByteArray();
    QTest::newRow("the datagram ends before the field") << QByteArray(40, '\0') << false
                                                         << QByteArray();
}

void TestProtocolRecords::pathField()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, ok);
    QFETCH(QByteArray, text);
    const std::vector<uint8_t> bytes = exact(datagram);
    const auto field = decodePathField(bytes.data(), bytes.size());
    QCOMPARE(field.has_value(), ok);
    if (ok)
        QCOMPARE(*field, text);
}

void TestProtocolRecords::pathFieldPadding_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("padded");
    QTest::newRow("zeros after the NUL") << QByteArray("ab\0\0\0", 5) << true;
    QTest::newRow("text after the NUL") << QByteArray("ab\0cd\0", 6) << false;
    // The 'x' sits at byte 511, the field's last, so the padding is broken.
    QTest::newRow("one byte at the field's end")
        << (QByteArray("ab", 2) + QByteArray(509, '\0') + 'x') << false;
    // Here the 'x' is at byte 512, just past the field, and is not examined.
    QTest::newRow("past the field does not count")
        << (QByteArray("ab", 2) + QByteArray(510, '\0') + 'x') << true;
    QTest::newRow("no NUL: not this check's refusal") << QByteArray("abc") << true;
}

void TestProtocolRecords::pathFieldPadding()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, padded);
    const std::vector<uint8_t> bytes = exact(withPathField(field));
    QCOMPARE(pathFieldPadded(bytes.data(), bytes.size()), padded);
}

void TestProtocolRecords::w2dRecordRoundTrip()
{
    std::vector<uint8_t> record(kW2dRecordSize, 0xEE);
    QCOMPARE(buildW2dRecord(record.data(), -5, 3, QStringLiteral("DEFGH"), QByteArray(600, 'r')),
             kW2dRecordSize);
    // decodeW2dRecord takes no length, so it must stay inside kW2dRecordSize bytes.
    const W2dRecordFields f = decodeW2dRecord(record.data());
    QCOMPARE(f.passThrough, -5);
    QCOMPARE(f.options, 3);
    // Five letters were given, but the record has four slots, so the count is capped at 4 and H is
    // dropped.
    QCOMPARE(f.volumeCount, 4u);  // four slots
    QCOMPARE(f.roots.size(), 4);
    const char *roots[] = {"D:\\", "E:\\", "F:\\", "G:\\"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(*f.roots[i], QByteArray(roots[i]));
    QVERIFY(f.folder);
    // The 600-byte folder is cut so that its NUL still fits at the end of the field.
    QCOMPARE(*f.folder, QByteArray(511, 'r'));  // cut, NUL-terminated
}

void TestProtocolRecords::w2dRecordHostile_data()
{
    QTest::addColumn<uint>("count");
    QTest::addColumn<bool>("slotNul");
    QTest::addColumn<bool>("folderNul");
    QTest::addColumn<int>("rootCount");
    // A count above four is reported as sent, but only the four slots are decoded.
    QTest::newRow("a count above four") << 0xFFFFFFFFu << true << true << 4;
    QTest::newRow("slots without a NUL") << 2u << false << true << 2;
    QTest::newRow("folder without a NUL") << 1u << true << false << 1;
}

void TestProtocolRecords::w2dRecordHostile()
{
    QFETCH(uint, count);
    QFETCH(bool, slotNul);
    QFETCH(bool, folderNul);
    QFETCH(int, rootCount);
    // Every byte 'x' unless a NUL is wanted: the decoder stays inside the record.
    std::vector<uint8_t> record(kW2dRecordSize, 'x');
    writeU32(record.data(), W2dRecordOffset::VolumeCount, count);
    for (size_t i = 0; i < W2dRecordOffset::SlotCount && slotNul; ++i)
        record[W2dRecordOffset::Slots + i * W2dRecordOffset::SlotSize + 2] = 0;
    if (folderNul)
        record[kW2dRecordSize - 1] = 0;
    const W2dRecordFields f = decodeW2dRecord(record.data());
    QCOMPARE(f.volumeCount, count);
    QCOMPARE(f.roots.size(), rootCount);
    for (const auto &slot : f.roots) {
        // A slot with no NUL gives an empty optional, not a read past the slot.
        QCOMPARE(slot.has_value(), slotNul);
        if (slot)
            QCOMPARE(*slot, QByteArray("xx"));
    }
    QCOMPARE(f.folder.has_value(), folderNul);
    if (folderNul)
        QCOMPARE(f.folder->size(), int(W2dRecordOffset::FolderSize) - 1);
}

void TestProtocolRecords::volumeChoice_data()
{
    QTest::addColumn<uint>("requested");
    QTest::addColumn<QString>("letters");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("one") << 1u << "E" << "E";
    QTest::newRow("slot order kept") << 2u << "ED" << "ED";
    // Letters are sent in upper case, whatever case they were given in.
    QTest::newRow("lower case sent upper") << 2u << "de" << "DE";
    QTest::newRow("fewer slots requested") << 1u << "ED" << "E";
    QTest::newRow("none requested") << 0u << "E" << "";
    // At most four letters are encoded, and decoding stops at the requested count.
    QTest::newRow("more than four") << 9u << "DEFGH" << "DEFG";
    // Slots asked for but not filled decode as NUL characters, not as nothing.
    QTest::newRow("empty slots read as NUL") << 3u << "D" << QString("D") + QChar(0) + QChar(0);
}

void TestProtocolRecords::volumeChoice()
{
    QFETCH(uint, requested);
    QFETCH(QString, letters);
    QFETCH(QString, decoded);
    QCOMPARE(decodeVolumeChoice(requested, encodeVolumeChoice(letters)), decoded);
}

// The tests need no QApplication or event loop.
QTEST_APPLESS_MAIN(TestProtocolRecords)
#include "tst_protocol_records.moc"
