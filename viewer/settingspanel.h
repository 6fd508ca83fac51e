// The settings people change most: width, height and depth of the device,
// datagram size and resend rounds of the reads. Apply sends what changed;
// the device's answer, read back, is shown.
#ifndef ARVEX_VIEWER_SETTINGSPANEL_H
#define ARVEX_VIEWER_SETTINGSPANEL_H

#include "linkvalues.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class SettingsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsPanel(QWidget *parent = nullptr);

    void showSettings(const SettingsView &view);
    void showAnswers(const QList<SettingAnswer> &answers, const SettingsView &view);
    void setDeviceOpen(bool open);
    // What Apply would send: the values that differ from the device's.
    SettingsRequest changes() const;

signals:
    void applyRequested(const SettingsRequest &request);

private:
    QSpinBox *widthSpin;
    QSpinBox *heightSpin;
    QComboBox *bitsCombo;
    QSpinBox *packetSpin;
    QSpinBox *resendSpin;
    QPushButton *applyButton;
    QLabel *answerLabel;
    SettingsView shown;
    bool deviceOpen = false;
};

// "width: asked 640, the device holds 640; 655360 bytes per image".
QString answerText(const SettingAnswer &answer);

#endif
