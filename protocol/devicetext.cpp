// Device numbers as text.
#include "devicetext.h"

#include <QStringList>

// Codes 46 to 54 and 57 have names; any other code, 55 and 56 among them, gives "Unknown camera".
// QT_TRANSLATE_NOOP only marks each text for translation, so the English string is what is
// returned and the caller translates it.
QString modelNameText(uint32_t modelCode)
{
    switch (modelCode) {
    case 46: return QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Vantrel Iris"));
    case 47: return QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Vantrel Juniper"));
    case 48: return QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Vantrel Aster"));
    case 49: return QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Vantrel Cedar"));
    case 50: return QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Vantrel Dune"));
    case 51: return QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Vantrel Fern"));
    case 52: return QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Vantrel Elm"));
    case 53: return QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Vantrel Birch"));
    case 54: return QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Vantrel Gale"));
    case 57: return QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Vantrel Heath"));
    default: return QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Unknown camera"));
    }
}

QString serialText(uint32_t serial)
{
    // Top piece is serial / 100000000, at most 42 for a u32. The middle piece is digits 5 to 8
    // from the right and the last piece is the lowest four. Widths are minimums padded with '0'.
    // Example: 1234567890 gives 12, 3456 and 7890, so "12-3456-7890".
    return QStringLiteral("%1-%2-%3")
        .arg(serial / 100000000u, 2, 10, QLatin1Char('0'))
        .arg((serial / 10000u) % 10000u, 4, 10, QLatin1Char('0'))
        .arg(serial % 10000u, 4, 10, QLatin1Char('0'));
}

QString versionText(uint32_t version)
{
    // QString::arg in base 16 writes lower-case digits. Example: 0x01020A1F gives 0x0102, 0x0A and
    // 0x1F, so "0102-0a-1f".
    return QStringLiteral("%1-%2-%3")
        .arg(version >> 16, 4, 16, QLatin1Char('0'))
        .arg((version >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(version & 0xFF, 2, 16, QLatin1Char('0'));
}

QString arvexVersionText(uint32_t word24, uint32_t firmwareVersion)
{
    // Example: word24 7 with firmware 0x00030102 gives "4 (0003-01-02)". The subtraction is
    // unsigned, so a word below 3 wraps to a large number.
    return QStringLiteral("%1 (%2)").arg(word24 - 3u).arg(versionText(firmwareVersion));
}

QString macNumberText(int64_t mac)
{
    // A negative number, such as -1, means the address is unknown.
    if (mac < 0)
        return QStringLiteral("unknown");
    QStringList octets;
    // Shifts 40, 32, ..., 0 take the six low octets, the top one first; bits above 47 are ignored.
    // toUpper makes these octets upper-case, unlike versionText.
    for (int shift = 40; shift >= 0; shift -= 8)
        octets << QStringLiteral("%1").arg((mac >> shift) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return octets.join(QLatin1Char(':'));
}

QString ipv4Text(uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}
