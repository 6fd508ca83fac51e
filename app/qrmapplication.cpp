// The application object: names, style sheet, font size, the settings values
// that every window reads and writes, pixel scaling and the styled message box.
#include "qrmapplication.h"

#include "programinfo.h"
#include "settingsadapters.h"

#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSettings>

#include <vector>

// Registers the compiled-in resources, so the ':/res/...' paths used below resolve.
static void initResources()
{
    Q_INIT_RESOURCE(arvexres);
}

QRMApplication::QRMApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

void QRMApplication::initApplication()
{
    // Must come before the style sheet is read, since the sheet is a resource path.
    initResources();
    setProgramNames();

    QFile sheet(QStringLiteral(":/res/cssstyle.qss"));
    if (sheet.open(QIODevice::ReadOnly)) {
        QByteArray bytes = sheet.readAll();
        // Everything from the first NUL byte on is dropped: a 300-byte file with a NUL at byte 280
        // gives a 280-character sheet, read as Latin-1.
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        setStyleSheet(QString::fromLatin1(bytes));
    }

    // Without a primary screen, fontPointSize keeps its default of 10.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        fontPointSize = fontPointSizeForDpi(screen->logicalDotsPerInch());

    loadSettings();
}

void QRMApplication::loadSettings()
{
    {
        QSettings store(settingsOrganization(), settingsApplication());
        loaded = readStoredSettings(store);
    }
    // MaxAdapters slots; listAdapters returns how many it filled, and only that many are checked.
    std::vector<AdapterInfo> list(MaxAdapters);
    const int count = listAdapters(list.data(), MaxAdapters);
    // The stored adapter name is replaced by checkedAdapterName's choice from the adapters
    // present, before any override is laid over it.
    loaded.netAdapter = checkedAdapterName(loaded.netAdapter, list.data(), count);
    // `loaded` keeps only the stored values, and the fields get them with the overrides applied,
    // so settingsToSave can tell the two apart.
    useValues(applyOverrides(loaded, overrides));
}

void QRMApplication::saveSettings()
{
    QSettings store(settingsOrganization(), settingsApplication());
    writeStoredSettings(store, settingsToSave(loaded, overrides, currentValues()));
}

void QRMApplication::setOverrides(const SettingsOverrides &values)
{
    overrides = values;
    // Laid over the current fields rather than `loaded`, so changes made since loading survive;
    // `loaded` is untouched.
    useValues(applyOverrides(currentValues(), overrides));
}

int QRMApplication::scalePixels(int v) const
{
    // Rounds to nearest, then clears the lowest bit to give an even number: at scaleFactor 1.5, 25
    // gives 38 and 15 gives 23, then 22.
    return int(v * scaleFactor + 0.5) & ~1;
}

int QRMApplication::showMessageBox(const QString &text, int flags, QWidget *parent)
{
    QMessageBox *box = createMessageBox(text, flags, parent);
    const int result = box->exec();
    delete box;
    return result;
}

QMessageBox *QRMApplication::createMessageBox(const QString &text, int flags,
                                              QWidget *parent) const
{
    auto *box = new QMessageBox(parent);
    box->setWindowIcon(QIcon(QStringLiteral(":/res/camera.png")));
    box->setStyleSheet(messageBoxStyleSheet(fontPointSize));
    box->setWindowTitle(QCoreApplication::translate("QRMApplication", "Arvex Remote Control"));
    box->setText(text);

    // One icon only, chosen in the order warning, information, question: MsgWarning|MsgQuestion
    // shows the warning icon, and no icon flag sets none.
    if (flags & MsgWarning)
        box->setIconPixmap(QPixmap(QStringLiteral(":/res/ico-wrn.png")));
    else if (flags & MsgInformation)
        box->setIconPixmap(QPixmap(QStringLiteral(":/res/ico-inf.png")));
    else if (flags & MsgQuestion)
        box->setIconPixmap(QPixmap(QStringLiteral(":/res/ico-qstn.png")));

    // MsgYesNo wins over MsgYesNoCancel, and both default to No; with neither, a single Ok button
    // is used.
    if (flags & MsgYesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::No);
    } else if (flags & MsgYesNoCancel) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box->setDefaultButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
    }
    return box;
}

QRMApplication *QRMApplication::instance()
{
    // Null under the headless runner, whose application object is a plain QCoreApplication.
    return dynamic_cast<QRMApplication *>(QCoreApplication::instance());
}

StoredSettings QRMApplication::currentValues() const
{
    // currentValues and useValues must list the same fields, or a field would be lost in the round
    // trip through applyOverrides.
    StoredSettings values;
    values.netAdapter = netAdapter;
    values.netPerformance = netPerformance;
    values.imageFormat = imageFormat;
    values.firstTime = firstTime;
    values.downloadFolder = downloadFolder;
    values.allow = allow;
    return values;
}

void QRMApplication::useValues(const StoredSettings &values)
{
    netAdapter = values.netAdapter;
    netPerformance = values.netPerformance;
    imageFormat = values.imageFormat;
    firstTime = values.firstTime;
    downloadFolder = values.downloadFolder;
    allow = values.allow;
}

int fontPointSizeForDpi(double logicalDpi)
{
    // Exactly 96 dpi still gives 10 points; 120 gives 8.
    return logicalDpi > 96.0 ? 8 : 10;
}

QString messageBoxStyleSheet(int pointSize)
{
    return QStringLiteral("QPushButton { padding: 2px; min-width: 60px; min-height: 25px; }")
        + QStringLiteral(" QLabel { font: normal %1pt \"Helvetica\"; }").arg(pointSize);
}
