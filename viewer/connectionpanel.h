// Connect and open: the server's address and port base, Discover with both
// servers' answers, the camera and the raw files to open, what is open.
#ifndef ARVEX_VIEWER_CONNECTIONPANEL_H
#define ARVEX_VIEWER_CONNECTIONPANEL_H

#include "linkvalues.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

class ConnectionPanel : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectionPanel(QWidget *parent = nullptr);

    QString address() const;
    quint16 portBase() const;
    uint32_t memoryMb() const;
    void setAddress(const QString &address);
    void setPortBase(quint16 portBase);

    void showConnected(const QString &server);
    void showDiscovery(const DiscoveryView &view);
    void showOpened(const DeviceEntry &device);
    void showClosed();
    std::optional<DeviceEntry> selected() const;
    // The list's entry for raw file `number`, if discovery listed it.
    std::optional<DeviceEntry> rawEntry(int number) const;

signals:
    void discoverRequested();
    void openRequested(const DeviceEntry &device);
    void closeRequested();

private:
    void openSelected();

    QLineEdit *addressEdit;
    QSpinBox *portSpin;
    QPushButton *discoverButton;
    QLabel *serverLabel;
    QListWidget *devices;
    QSpinBox *memorySpin;
    QPushButton *openButton;
    QPushButton *closeButton;
    QLabel *openLabel;
    QList<DeviceEntry> entries;  // in the list's order
};

#endif
