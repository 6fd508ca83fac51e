// The options dialog: adapter, download folder, network performance, image
// format and the clients the servers answer. The main window reads the
// choices after acceptance.
#include "optionsdialog.h"

#include "allowlist.h"
#include "optionsdialogui.h"
#include "settingsadapters.h"

#include <QComboBox>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

OptionsDialog::OptionsDialog(const QString &adapterName, const QString &folder,
                             int netPerformance, int imageFormat, const QString &allow,
                             QWidget *parent)
    : QDialog(parent)
    , ui(new OptionsDialogUi)
{
    ui->setupUi(this);

    // Fills at most MaxAdapters entries and returns how many were filled. Indexes into adapters
    // stay below adapterCount.
    adapterCount = listAdapters(adapters, MaxAdapters);
    // When the stored name matches no adapter, the first one is preselected.
    int current = 0;
    for (int i = 0; i < adapterCount; ++i) {
        ui->netAdpList->addItem(QIcon(), QStringLiteral("%1 [%2]")
                                             .arg(QString::fromLatin1(adapters[i].description),
                                                  ipToText(adapters[i].ipAddress)));
        if (adapterName == QLatin1String(adapters[i].name))
            current = i;
    }
    // With no adapters, -1 leaves the list empty, and selectedAdapterName then returns an empty
    // name.
    ui->netAdpList->setCurrentIndex(adapterCount > 0 ? current : -1);

    ui->dwlFldValue->setText(folder);
    connect(ui->dwlFldBrowse, &QPushButton::clicked, this, &OptionsDialog::browseFolder);

    ui->netPerfSpin->setValue(netPerformance);

    ui->imgTypeList->addItem(tr("Uncompressed"));
    ui->imgTypeList->addItem(tr("Compressed"));
    initialImageFormat = imageFormat;
    // Every non-zero format shows as Compressed; for example, 2 selects index 1.
    initialImageIndex = imageFormat != 0 ? 1 : 0;
    ui->imgTypeList->setCurrentIndex(initialImageIndex);

    ui->allowValue->setText(allow);
    ui->allowError->hide();
    // The error stays until the text is next edited.
    connect(ui->allowValue, &QLineEdit::textEdited, ui->allowError, &QLabel::hide);

    const QString labelStyle = QStringLiteral("QLabel { color: rgba(255,170,52,192);}");
    for (QLabel *label : {ui->netAdpLbl, ui->dwlFldLbl, ui->netPerfLbl, ui->imgTypeLbl, ui->allowLbl})
        label->setStyleSheet(labelStyle);

    // OK goes through tryAccept, which may keep the dialog open.
    connect(ui->btnOK, &QPushButton::clicked, this, &OptionsDialog::tryAccept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

OptionsDialog::~OptionsDialog()
{
    delete ui;
}

QString OptionsDialog::selectedAdapterName() const
{
    const int index = ui->netAdpList->currentIndex();
    // Guards the empty list (-1) and any index past the adapters that were filled.
    if (index < 0 || index >= adapterCount)
        return QString();
    return QString::fromLatin1(adapters[index].name);
}

QString OptionsDialog::selectedFolder() const
{
    return ui->dwlFldValue->text();
}

int OptionsDialog::selectedPerformance() const
{
    return ui->netPerfSpin->value();
}

int OptionsDialog::selectedImageFormat() const
{
    const int index = ui->imgTypeList->currentIndex();
    // The given format survives while the list still shows its entry and it lies in 0 to 2. Given
    // 2 and left on Compressed, it returns 2; switched to Uncompressed, it returns 0. Given 5 and
    // left alone, it returns the index, 1.
    if (index == initialImageIndex && initialImageFormat >= 0 && initialImageFormat <= 2)
        return initialImageFormat;
    return index;
}

QString OptionsDialog::selectedAllow() const
{
    const std::optional<AllowList> list = AllowList::fromText(ui->allowValue->text());
    // A list that reads comes back in AllowList's own written form. Otherwise the raw text is
    // returned.
    return list ? list->text() : ui->allowValue->text();
}

void OptionsDialog::tryAccept()
{
    QString reason;
    // On failure, reason is filled. The dialog stays open, shows the reason and puts focus on the
    // field.
    if (AllowList::fromText(ui->allowValue->text(), &reason)) {
        accept();
        return;
    }
    ui->allowError->setText(reason);
    ui->allowError->show();
    ui->allowValue->setFocus();
}

void OptionsDialog::browseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Open download folder"), ui->dwlFldValue->text(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // An empty result means the picker was cancelled, so the current folder stays.
    if (!folder.isEmpty())
        ui->dwlFldValue->setText(folder);
}
