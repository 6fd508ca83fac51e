// Reading allow lists ("a.b.c.d/n,..."), what they let in and the one form
// they are written back in.
#include "allowlist.h"

#include <QtTest>

// Qt Test runs each private slot as a test. A slot named X_data builds a table of rows, and X
// reads each row with QFETCH, running once per row.
class TestAllowList : public QObject
{
    Q_OBJECT

private slots:
    void networks_data();
    void networks();
    void refusedNetworks_data();
    void refusedNetworks();
    void lists_data();
    void lists();
};

void TestAllowList::networks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("address");
    QTest::addColumn<int>("prefix");
    QTest::addColumn<uint>("first");  // first and last address inside
    QTest::addColumn<uint>("last");
    QTest::newRow("one host") << "10.0.0.5" << 0x0A000005u << 32 << 0x0A000005u << 0x0A000005u;
    QTest::newRow("/32") << "10.0.0.5/32" << 0x0A000005u << 32 << 0x0A000005u << 0x0A000005u;
    QTest::newRow("/24") << "192.168.10.0/24" << 0xC0A80A00u << 24 << 0xC0A80A00u << 0xC0A80AFFu;
    QTest::newRow("/31") << "10.0.0.4/31" << 0x0A000004u << 31 << 0x0A000004u << 0x0A000005u;
    QTest::newRow("/1") << "128.0.0.0/1" << 0x80000000u << 1 << 0x80000000u << 0xFFFFFFFFu;
    QTest::newRow("/0: everything") << "0.0.0.0/0" << 0u << 0 << 0u << 0xFFFFFFFFu;
    // A two-character prefix with a leading zero is accepted, while the three-character "008" is
    // refused in refusedNetworks_data.
    QTest::newRow("two-digit prefix with a zero") << "10.0.0.0/08" << 0x0A000000u << 8
                                                  << 0x0A000000u << 0x0AFFFFFFu;
}

void TestAllowList::networks()
{
    QFETCH(QString, text);
    QFETCH(uint, address);
    QFETCH(int, prefix);
    QFETCH(uint, first);
    QFETCH(uint, last);
    const std::optional<Ipv4Network> network = ipv4NetworkFromText(text);
    QVERIFY(network);
    QCOMPARE(network->address, address);
    QCOMPARE(network->prefixLength, prefix);
    QVERIFY(network->contains(first));
    QVERIFY(network->contains(last));
    // Just outside on both sides (where there is an outside).
    if (first > 0)
        QVERIFY(!network->contains(first - 1));
    // This check is skipped when last is 0xFFFFFFFF, because last + 1 would wrap round to 0 in
    // unsigned arithmetic.
    if (last < 0xFFFFFFFFu)
        QVERIFY(!network->contains(last + 1));
    // Round trip: writing the network as text and parsing that text again must give an equal
    // network.
    QCOMPARE(ipv4NetworkFromText(ipv4NetworkText(*network)), network);
}

// Each row pairs rejected text with a fragment that the error message must contain. The last two
// rows show that set host bits past the prefix are refused, with a message that suggests the
// matching network form.
void TestAllowList::refusedNetworks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");  // a part of the message
    QTest::newRow("empty") << "" << "not an IPv4 address";
    QTest::newRow("a name") << "camera-net" << "not an IPv4 address";
    QTest::newRow("three parts") << "10.0.0/8" << "not an IPv4 address";
    QTest::newRow("part above 255") << "10.0.0.256" << "not an IPv4 address";
    QTest::newRow("prefix 33") << "10.0.0.0/33" << "0 to 32";
    QTest::newRow("no prefix after /") << "10.0.0.0/" << "0 to 32";
    QTest::newRow("signed prefix") << "10.0.0.0/+8" << "0 to 32";
    QTest::newRow("negative prefix") << "10.0.0.0/-1" << "0 to 32";
    QTest::newRow("three-digit prefix") << "10.0.0.0/008" << "0 to 32";
    QTest::newRow("two slashes") << "10.0.0.0/8/8" << "0 to 32";
    QTest::newRow("space inside") << "10.0.0.0 /8" << "not an IPv4 address";
    QTest::newRow("host bits past the prefix")
        << "10.1.2.3/8" << "write 10.0.0.0/8 for the network or 10.1.2.3 for the one address";
    QTest::newRow("host bits past /0") << "1.0.0.0/0" << "write 0.0.0.0/0";
}

void TestAllowList::refusedNetworks()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!ipv4NetworkFromText(text, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Every refused network must also spoil a whole allow list. The empty text is replaced by ","
    // because an empty list is accepted and allows everyone, while "," holds empty entries, which
    // are refused.
    QVERIFY2(!AllowList::fromText(text.isEmpty() ? QStringLiteral(",") : text), qPrintable(text));
}

void TestAllowList::lists_data()
{
    QTest::addColumn<QString>("text");
    // A null written string marks a row the list must refuse; an empty but non-null one means the
    // list allows everyone.
    QTest::addColumn<QString>("written");  // null: refused
    QTest::addColumn<QStringList>("inside");
    QTest::addColumn<QStringList>("outside");
    QTest::newRow("empty: everyone") << "" << "" << QStringList{"0.0.0.0", "255.255.255.255"}
                                     << QStringList{};
    QTest::newRow("spaces only: everyone") << "  " << "" << QStringList{"10.1.1.1"}
                                           << QStringList{};
    // Entries are trimmed of spaces, kept in their given order, and a lone host is written back
    // with /32.
    QTest::newRow("network and host, spaced")
        << " 192.168.10.0/24 , 127.0.0.1 " << "192.168.10.0/24,127.0.0.1/32"
        << QStringList{"192.168.10.0", "192.168.10.255", "127.0.0.1"}
        << QStringList{"192.168.11.0", "192.168.9.255", "127.0.0.2", "10.0.0.1"};
    // Duplicate networks collapse, so the written form holds the network once.
    QTest::newRow("a network given twice counts once")
        << "10.0.0.0/8,10.0.0.0/8" << "10.0.0.0/8" << QStringList{"10.200.0.1"}
        << QStringList{"11.0.0.0"};
    QTest::newRow("empty entry") << "10.0.0.0/8,,127.0.0.1" << QString() << QStringList{}
                                 << QStringList{};
    QTest::newRow("trailing comma") << "10.0.0.0/8," << QString() << QStringList{}
                                    << QStringList{};
    QTest::newRow("one bad entry spoils the list") << "10.0.0.0/8,10.0.0.1/8" << QString()
                                                   << QStringList{} << QStringList{};
}

void TestAllowList::lists()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    QFETCH(QStringList, inside);
    QFETCH(QStringList, outside);
    QString error;
    const std::optional<AllowList> list = AllowList::fromText(text, &error);
    if (written.isNull()) {
        QVERIFY(!list);
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(list, qPrintable(error));
    QCOMPARE(list->text(), written);
    // The list allows everyone exactly when its written form is empty.
    QCOMPARE(list->allowsEveryone(), written.isEmpty());
    // Parsing the written form again must give a list equal to this one.
    QCOMPARE(AllowList::fromText(list->text()), list);
    // Each address is parsed as a single-host network just to obtain its u32 value for allows().
    for (const QString &address : inside)
        QVERIFY2(list->allows(ipv4NetworkFromText(address)->address), qPrintable(address));
    for (const QString &address : outside)
        QVERIFY2(!list->allows(ipv4NetworkFromText(address)->address), qPrintable(address));
}

QTEST_APPLESS_MAIN(TestAllowList)
#include "tst_allowlist.moc"
