// Texts the main window shows: camera model names, the value column of the
// camera table, the status line and the adapter label.
#ifndef ARVEX_UI_CAMERAINFOTEXT_H
#define ARVEX_UI_CAMERAINFOTEXT_H

#include "devicetext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

constexpr int kCameraTableRows = 5;

// The model name of protocol/devicetext.h, translated in the window's context.
QString cameraModelName(uint32_t modelCode);
// Column 1 of the five rows from one DeviceInfo record; bytes missing from
// a short record read as zero.
QStringList cameraTableValues(const QByteArray &deviceInfo);
// Column 0 of the five rows, untranslated.
QStringList cameraTableLabels();

QString statusText(int status);
QString adapterLabelText(const QString &description, uint32_t ip);
// The about box's text; it names the platform the program runs on.
QString aboutText();

#endif
