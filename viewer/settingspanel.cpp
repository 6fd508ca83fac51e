// The settings panel's widgets, the request they make and the answers shown.
#include "settingspanel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

// Each answer becomes one line: failed with its error, taken as asked, or held at a different
// value by the device. For example, asking for 1000 when the device holds 992 gives "asked 1000,
// the device holds 992". The image size is added only when it is nonzero.
QString answerText(const SettingAnswer &a)
{
    if (!a.answered)
        return QStringLiteral("%1: asked %2, failed: %3").arg(a.name).arg(a.requested).arg(a.error);
    QString text = a.value == a.requested
                       ? QStringLiteral("%1: %2 taken").arg(a.name).arg(a.value)
                       : QStringLiteral("%1: asked %2, the device holds %3").arg(a.name).arg(a.requested).arg(a.value);
    if (a.imageBytes)
        text += QStringLiteral("; %1 bytes per image").arg(a.imageBytes);
    return text;
}

SettingsPanel::SettingsPanel(QWidget *parent) : QWidget(parent)
{
    widthSpin = new QSpinBox;
    widthSpin->setObjectName(QStringLiteral("widthSpin"));
    heightSpin = new QSpinBox;
    heightSpin->setObjectName(QStringLiteral("heightSpin"));
    // Until a view arrives, both sizes allow 1 to 65535; showSettings narrows them to the device's
    // limits.
    for (QSpinBox *s : {widthSpin, heightSpin}) {
        s->setRange(1, 65535);
        s->setSuffix(QStringLiteral(" px"));
    }
    bitsCombo = new QComboBox;
    bitsCombo->setObjectName(QStringLiteral("bitsCombo"));
    packetSpin = new QSpinBox;
    packetSpin->setObjectName(QStringLiteral("packetSpin"));
    packetSpin->setRange(32, 65507);
    // Datagram size and resend rounds start from a default-built SessionOptions, so the panel
    // starts where the library does.
    packetSpin->setValue(int(arvex::SessionOptions{}.packetSize));
    packetSpin->setSuffix(QStringLiteral(" bytes"));
    packetSpin->setToolTip(QStringLiteral("Whole image datagrams: 1472 fits an Ethernet MTU of 1500; "
                                          "up to 65507 on loopback or with jumbo frames"));
    resendSpin = new QSpinBox;
    resendSpin->setObjectName(QStringLiteral("resendSpin"));
    resendSpin->setRange(0, 100);
    resendSpin->setValue(arvex::SessionOptions{}.resendRounds);
    resendSpin->setToolTip(QStringLiteral("How often missing segments are asked for again"));
    applyButton = new QPushButton(QStringLiteral("Apply"));
    applyButton->setObjectName(QStringLiteral("applySettingsButton"));
    answerLabel = new QLabel;
    answerLabel->setObjectName(QStringLiteral("settingsAnswerLabel"));
    answerLabel->setWordWrap(true);
    answerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Width"), widthSpin);
    form->addRow(QStringLiteral("Height"), heightSpin);
    form->addRow(QStringLiteral("Bits per pixel"), bitsCombo);
    form->addRow(QStringLiteral("Datagram size"), packetSpin);
    form->addRow(QStringLiteral("Resend rounds"), resendSpin);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(applyButton, 0, Qt::AlignRight);
    layout->addWidget(answerLabel);
    layout->addStretch(1);

    // Apply sends what changes() finds different from the last view shown; an unchanged form sends
    // a request with nothing set.
    connect(applyButton, &QPushButton::clicked, this, [this] { emit applyRequested(changes()); });
    setDeviceOpen(false);
}

// Width, height and depth need an open device and a view marked changeable. Apply needs only an
// open device, since datagram size and resend rounds still apply to the reads.
void SettingsPanel::setDeviceOpen(bool open)
{
    deviceOpen = open;
    const bool device = open && shown.changeable;
    widthSpin->setEnabled(device);
    heightSpin->setEnabled(device);
    bitsCombo->setEnabled(device);
    applyButton->setEnabled(open);
    if (!open)
        answerLabel->clear();
}

void SettingsPanel::showSettings(const SettingsView &view)
{
    shown = view;
    // The blockers keep the range and value changes below from emitting while a view is loaded,
    // and release when the function returns.
    const QSignalBlocker b1(widthSpin), b2(heightSpin), b3(bitsCombo);
    // The range reaches at least the current value, so a reported value above the reported maximum
    // is shown rather than clamped. For example, maxWidth 0 with width 640 gives a range of 1 to
    // 640.
    widthSpin->setRange(1, int(std::max<uint32_t>({view.maxWidth, view.width, 1})));
    heightSpin->setRange(1, int(std::max<uint32_t>({view.maxHeight, view.height, 1})));
    widthSpin->setValue(int(view.width));
    heightSpin->setValue(int(view.height));
    bitsCombo->clear();
    for (uint32_t d : view.depths) {
        const QString name = d == 24 ? QStringLiteral("24 (RGB)") : d == 48 ? QStringLiteral("48 (RGB)")
                                                                           : QString::number(d);
        bitsCombo->addItem(name, d);
    }
    // When the current depth is not among the listed depths, findData gives -1 and no item is
    // selected, so changes() then asks for no depth.
    bitsCombo->setCurrentIndex(bitsCombo->findData(view.bits));
    packetSpin->setValue(int(view.packetSize));
    resendSpin->setValue(view.resendRounds);
    // Calling setDeviceOpen again applies this view's changeable flag to the enabled states.
    setDeviceOpen(deviceOpen);
    // An answer already on screen stays when a changeable view arrives; a raw-file view always
    // replaces it with the fixed-format line.
    if (answerLabel->text().isEmpty() || !view.changeable)
        answerLabel->setText(view.changeable
                                 ? QStringLiteral("The device holds %1 x %2 at %3 bits.").arg(view.width).arg(view.height).arg(view.bits)
                                 : QStringLiteral("A raw file keeps its format: %1 x %2 at %3 bits.")
                                       .arg(view.width).arg(view.height).arg(view.bits));
}

void SettingsPanel::showAnswers(const QList<SettingAnswer> &answers, const SettingsView &view)
{
    QStringList lines;
    for (const SettingAnswer &a : answers)
        lines << answerText(a);
    if (lines.isEmpty())
        lines << QStringLiteral("Nothing changed.");
    // showSettings runs first so the widgets hold the values read back, then the answer lines
    // replace whatever text it put in the label.
    showSettings(view);
    answerLabel->setText(lines.join(QLatin1Char('\n')));
}

// Each field is set only when its widget differs from the view shown, and width, height and depth
// only when the view is changeable. For example, width 640 shown with the spin at 800 sets only
// width to 800.
SettingsRequest SettingsPanel::changes() const
{
    SettingsRequest r;
    if (shown.changeable) {
        if (uint32_t(widthSpin->value()) != shown.width)
            r.width = uint32_t(widthSpin->value());
        if (uint32_t(heightSpin->value()) != shown.height)
            r.height = uint32_t(heightSpin->value());
        const uint32_t bits = bitsCombo->currentData().toUInt();
        // The index check keeps an empty or unmatched combo, whose data converts to 0, from asking
        // for a depth.
        if (bitsCombo->currentIndex() >= 0 && bits != shown.bits)
            r.bits = bits;
    }
    if (uint32_t(packetSpin->value()) != shown.packetSize)
        r.packetSize = uint32_t(packetSpin->value());
    if (resendSpin->value() != shown.resendRounds)
        r.resendRounds = resendSpin->value();
    return r;
}
