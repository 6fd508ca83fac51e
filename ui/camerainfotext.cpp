// Texts the main window shows: camera model names, the value column of the
// camera table, the status line and the adapter label.
#include "camerainfotext.h"

#include "adapters.h"
#include "deviceinfo.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSysInfo>

namespace {

// Translates in the "MainWindow" context, so these free functions use the main window's catalog.
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

}  // namespace

QString cameraModelName(uint32_t modelCode)
{
    // The model text's Latin-1 bytes are the key for the translation lookup.
    return tr(modelNameText(modelCode).toLatin1().constData());
}

QStringList cameraTableValues(const QByteArray &deviceInfo)
{
    // Zeroed first, then at most kDeviceInfoSize bytes are copied. Anything past that length in a
    // longer record is ignored.
    uint8_t record[kDeviceInfoSize] = {};
    std::memcpy(record, deviceInfo.constData(),
                size_t(qMin(deviceInfo.size(), int(kDeviceInfoSize))));
    // Read once because two rows use it: the firmware version row and the last row, whose text
    // also depends on it.
    const uint32_t firmware = deviceInfoU32(record, DeviceInfoOffset::FirmwareVersion);
    // Same order as cameraTableLabels, one value per row.
    return {cameraModelName(deviceInfoU32(record, DeviceInfoOffset::ModelCode)),
            versionText(deviceInfoU32(record, DeviceInfoOffset::MicroblazeVersion)),
            versionText(firmware),
            serialText(deviceInfoU32(record, DeviceInfoOffset::SerialNumber)),
            arvexVersionText(deviceInfoU32(record, DeviceInfoOffset::Word24), firmware)};
}

QStringList cameraTableLabels()
{
    // QT_TRANSLATE_NOOP only marks these for extraction, so callers must translate them in the
    // "MainWindow" context.
    return {QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Camera Model")),
            QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Microblaze Version")),
            QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Firmware Version")),
            QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Serial Number")),
            QStringLiteral(QT_TRANSLATE_NOOP("MainWindow", "Arvex Version"))};
}

QString statusText(int status)
{
    // Codes 1 to 5 each have a text. Any other value, 0 and negatives included, reads "Disabled".
    switch (status) {
    case 1: return tr("Enabled");
    case 2: return tr("Waiting for remote enumeration...");
    case 3: return tr("Waiting for remote connection...");
    case 4: return tr("Connected, listening!!!");
    case 5: return tr("Sending missing segments!");
    default: return tr("Disabled");
    }
}

QString adapterLabelText(const QString &description, uint32_t ip)
{
    // The description is HTML-escaped before it goes into the markup; the address is shown in
    // square brackets.
    return QStringLiteral("<p  align=center><font color=#FFAA34><b>%1</b></font><br/>"
                          "<font color=white><b>%2</b></font></p>")
        .arg(description.toHtmlEscaped(), QStringLiteral("[") + ipToText(ip) + QStringLiteral("]"));
}

QString aboutText()
{
#if defined(Q_OS_WIN)
    const QString family = QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    const QString family = QStringLiteral("macOS");
#elif defined(Q_OS_LINUX)
    const QString family = QStringLiteral("Linux");
#else
    const QString family = QSysInfo::kernelType();
#endif
    // Every inserted string except the Qt version is HTML-escaped.
    return QStringLiteral("<p><b>Arvex Remote Control</b><br/>for %1<br/>")
               .arg(family.toHtmlEscaped())
        + tr("Version %1").arg(QCoreApplication::applicationVersion().toHtmlEscaped())
        + QStringLiteral("<br/>")
        + tr("Running on %1 (%2, Qt %3)")
              .arg(QSysInfo::prettyProductName().toHtmlEscaped(),
                   QGuiApplication::platformName().toHtmlEscaped(), QString::fromLatin1(qVersion()))
        + QStringLiteral("<br/>Korvane</p>");
}
