// The levels panel's widgets.
#include "levelspanel.h"

#include "histogramview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

// The spins start read-only because Automatic is the first mode. Each mode item carries its
// LevelsMode as int data, and mode() and setMode() go by that data, not by the item's position.
LevelsPanel::LevelsPanel(QWidget *parent) : QWidget(parent)
{
    histogram = new HistogramView;
    histogram->setObjectName(QStringLiteral("histogramView"));
    modeCombo = new QComboBox;
    modeCombo->setObjectName(QStringLiteral("levelsModeCombo"));
    modeCombo->addItem(QStringLiteral("Automatic"), int(LevelsMode::Automatic));
    modeCombo->addItem(QStringLiteral("Full range"), int(LevelsMode::FullRange));
    modeCombo->addItem(QStringLiteral("Manual"), int(LevelsMode::Manual));
    modeCombo->setToolTip(QStringLiteral("Automatic: from the histogram, %1 % of the samples clipped "
                                         "at each end").arg(kAutomaticClip * 100));
    blackSpin = new QSpinBox;
    blackSpin->setObjectName(QStringLiteral("blackSpin"));
    whiteSpin = new QSpinBox;
    whiteSpin->setObjectName(QStringLiteral("whiteSpin"));
    // The spins start at the full 16-bit range with white at the top. showFrame later narrows both
    // maxima to the frame's histogram.
    for (QSpinBox *s : {blackSpin, whiteSpin})
        s->setRange(0, 65535);
    whiteSpin->setValue(65535);
    noteLabel = new QLabel;
    noteLabel->setObjectName(QStringLiteral("levelsNote"));

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Levels")));
    row->addWidget(modeCombo, 1);
    row->addWidget(new QLabel(QStringLiteral("Black")));
    row->addWidget(blackSpin, 1);
    row->addWidget(new QLabel(QStringLiteral("White")));
    row->addWidget(whiteSpin, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(histogram, 1);
    layout->addLayout(row);
    layout->addWidget(noteLabel);

    // Changing mode makes the spins editable only in Manual. It always sends levelsChanged,
    // because the levels in use change with the mode even when no spin moves.
    connect(modeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        const bool manual = mode() == LevelsMode::Manual;
        blackSpin->setReadOnly(!manual);
        whiteSpin->setReadOnly(!manual);
        emit levelsChanged();
    });
    // Outside Manual the spins are read-only and only setManualLevels writes them, so a change
    // there is not the user's and is not announced.
    auto typed = [this] {
        if (mode() == LevelsMode::Manual)
            emit levelsChanged();
    };
    connect(blackSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, typed);
    connect(whiteSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, typed);
    // The dragged points are written first, with the spins' signals blocked, so manualLevels()
    // already returns them when levelsChanged goes out. It goes out exactly once: from the mode
    // handler on a switch, or directly when already in Manual.
    connect(histogram, &HistogramView::levelsDragged, this, [this](Levels l) {
        setManualLevels(l);
        if (mode() != LevelsMode::Manual)
            setMode(LevelsMode::Manual);  // emits levelsChanged
        else
            emit levelsChanged();
    });
    // The items were added before the mode handler was connected, so that handler never ran for
    // the initial Automatic. The read-only state is set here by hand.
    blackSpin->setReadOnly(true);
    whiteSpin->setReadOnly(true);
}

LevelsMode LevelsPanel::mode() const { return LevelsMode(modeCombo->currentData().toInt()); }

Levels LevelsPanel::manualLevels() const
{
    return {uint32_t(blackSpin->value()), uint32_t(whiteSpin->value())};
}

// If m is already the current mode, the index does not change and no levelsChanged is emitted.
void LevelsPanel::setMode(LevelsMode m) { modeCombo->setCurrentIndex(modeCombo->findData(int(m))); }

void LevelsPanel::setManualLevels(Levels l)
{
    // Blocking both spins keeps these writes away from the typed handler, so the caller decides
    // whether levelsChanged is sent.
    const QSignalBlocker b1(blackSpin), b2(whiteSpin);
    blackSpin->setValue(int(l.black));
    whiteSpin->setValue(int(l.white));
}

void LevelsPanel::showFrame(const Histogram &h, Levels levels, bool applies)
{
    histogram->setHistogram(h, levels, applies);
    // Narrowing the maximum clamps a larger value and emits valueChanged. For example, white at
    // 65535 against a 4095 maximum becomes 4095, which in Manual sends levelsChanged.
    blackSpin->setMaximum(int(h.maxValue()));
    whiteSpin->setMaximum(int(h.maxValue()));
    // The spins show what is applied; in Manual they hold the user's values.
    if (mode() != LevelsMode::Manual)
        setManualLevels(levels);
    // For 8-bit frames the controls are disabled but keep their values, so a later deep frame
    // finds the user's mode and points unchanged.
    modeCombo->setEnabled(applies);
    blackSpin->setEnabled(applies);
    whiteSpin->setEnabled(applies);
    noteLabel->setText(applies ? QStringLiteral("Samples %1 to %2 of 0 to %3").arg(h.lowest).arg(h.highest).arg(h.maxValue())
                               : QStringLiteral("8-bit samples are shown as they are"));
}

void LevelsPanel::clear()
{
    // Only the picture and the note are cleared. The mode and the spin values stay as they were.
    histogram->clear();
    noteLabel->clear();
}
