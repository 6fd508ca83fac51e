// The connection panel's widgets and what they ask for.
#include "connectionpanel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Creates every child widget without a parent, then places them in layouts, and the widgets become
// the panel's children once the layout on `this` holds them; last come the connections that turn
// clicks into the panel's signals.
ConnectionPanel::ConnectionPanel(QWidget *parent) : QWidget(parent)
{
    addressEdit = new QLineEdit(QStringLiteral("127.0.0.1"));
    addressEdit->setObjectName(QStringLiteral("addressEdit"));
    addressEdit->setToolTip(QStringLiteral("The server's IPv4 address or host name"));
    portSpin = new QSpinBox;
    portSpin->setObjectName(QStringLiteral("portBaseSpin"));
    // The top is 65534, not 65535, because the raw-file server listens on the next port, which
    // must still fit in 16 bits: a port base of 65534 puts it on 65535.
    portSpin->setRange(1, 65534);
    // A default-constructed SessionOptions supplies the starting port base, so the panel and a
    // fresh session agree until the user changes it.
    portSpin->setValue(arvex::SessionOptions{}.portBase);
    portSpin->setToolTip(QStringLiteral("The camera server's port; the raw-file server is on the next"));
    discoverButton = new QPushButton(QStringLiteral("Discover"));
    discoverButton->setObjectName(QStringLiteral("discoverButton"));
    serverLabel = new QLabel(QStringLiteral("Not connected"));
    serverLabel->setObjectName(QStringLiteral("serverLabel"));
    serverLabel->setWordWrap(true);
    devices = new QListWidget;
    devices->setObjectName(QStringLiteral("deviceList"));
    devices->setMinimumHeight(70);
    devices->setWordWrap(true);
    memorySpin = new QSpinBox;
    memorySpin->setObjectName(QStringLiteral("memorySpin"));
    memorySpin->setRange(1, 65536);
    memorySpin->setValue(1024);
    memorySpin->setSuffix(QStringLiteral(" MB"));
    memorySpin->setToolTip(QStringLiteral("Camera memory to allocate when the camera opens"));
    openButton = new QPushButton(QStringLiteral("Open"));
    openButton->setObjectName(QStringLiteral("openButton"));
    closeButton = new QPushButton(QStringLiteral("Close"));
    closeButton->setObjectName(QStringLiteral("closeButton"));
    // Close starts disabled; showOpened enables it and showClosed disables it again.
    closeButton->setEnabled(false);
    openLabel = new QLabel(QStringLiteral("Nothing open"));
    openLabel->setObjectName(QStringLiteral("openLabel"));
    openLabel->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Address"), addressEdit);
    auto *portRow = new QHBoxLayout;
    // Stretch 1 gives the spin box the spare width, so the Discover button keeps its own size.
    portRow->addWidget(portSpin, 1);
    portRow->addWidget(discoverButton);
    form->addRow(QStringLiteral("Port base"), portRow);
    auto *openRow = new QHBoxLayout;
    openRow->addWidget(new QLabel(QStringLiteral("Memory")));
    openRow->addWidget(memorySpin, 1);
    openRow->addWidget(openButton);
    openRow->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(serverLabel);
    // Only the device list has stretch, so it takes any extra height the panel gets.
    layout->addWidget(devices, 1);
    layout->addLayout(openRow);
    layout->addWidget(openLabel);

    // The panel does not discover anything itself: both the button and Enter in the address field
    // only raise discoverRequested for whoever owns the panel.
    connect(discoverButton, &QPushButton::clicked, this, &ConnectionPanel::discoverRequested);
    connect(addressEdit, &QLineEdit::returnPressed, this, &ConnectionPanel::discoverRequested);
    // A click on Open and a double-click on a row both go through openSelected, which emits
    // openRequested only when a row is selected.
    connect(openButton, &QPushButton::clicked, this, &ConnectionPanel::openSelected);
    connect(devices, &QListWidget::itemDoubleClicked, this, &ConnectionPanel::openSelected);
    connect(closeButton, &QPushButton::clicked, this, &ConnectionPanel::closeRequested);
}

// Trimming keeps spaces typed around the address out of the host name handed on.
QString ConnectionPanel::address() const { return addressEdit->text().trimmed(); }
// The spin box range, 1 to 65534, keeps the value within quint16.
quint16 ConnectionPanel::portBase() const { return quint16(portSpin->value()); }
uint32_t ConnectionPanel::memoryMb() const { return uint32_t(memorySpin->value()); }
void ConnectionPanel::setAddress(const QString &address) { addressEdit->setText(address); }
void ConnectionPanel::setPortBase(quint16 portBase) { portSpin->setValue(portBase); }

void ConnectionPanel::showDiscovery(const DiscoveryView &view)
{
    // The two lists are cleared together and filled together by `add`, so row i of the widget is
    // always entries[i]; selected() depends on that.
    entries.clear();
    devices->clear();
    auto add = [this](const DeviceEntry &e) {
        entries.append(e);
        auto *item = new QListWidgetItem(e.title + QLatin1Char('\n') + e.detail);
        item->setToolTip(e.detail);
        devices->addItem(item);
    };
    // The first line describes the server; a camera error and then the raw-file summary follow on
    // their own lines.
    QStringList lines{view.server};
    // When the camera answered it is added first, so it becomes row 0 ahead of the raw files.
    if (view.cameraAnswered)
        add(view.camera);
    else
        lines << QStringLiteral("Camera server: %1").arg(view.cameraError);
    for (const DeviceEntry &e : view.rawFiles)
        add(e);
    // Three cases: no answer at all, an answer whose count came but whose descriptions failed, and
    // a full answer, e.g. "Raw files: 3".
    if (!view.rawAnswered)
        lines << QStringLiteral("Raw files: none listed (the raw-file server did not answer; it stays "
                                "silent when it has none)");
    else if (!view.rawError.isEmpty())
        lines << QStringLiteral("Raw files: %1, not described (%2)").arg(view.rawFileCount).arg(view.rawError);
    else
        lines << QStringLiteral("Raw files: %1").arg(view.rawFileCount);
    serverLabel->setText(lines.join(QLatin1Char('\n')));
    // Preselecting the first row lets Open work without a click; when nothing was listed no row is
    // selected and Open does nothing.
    if (!entries.isEmpty())
        devices->setCurrentRow(0);
}

void ConnectionPanel::showConnected(const QString &server)
{
    // Opening straight from the command line connects without a discovery; say so until one runs.
    serverLabel->setText(QStringLiteral("Connected to %1").arg(server));
}

void ConnectionPanel::showOpened(const DeviceEntry &device)
{
    openLabel->setText(QStringLiteral("Open: %1").arg(device.title));
    closeButton->setEnabled(true);
}

void ConnectionPanel::showClosed()
{
    openLabel->setText(QStringLiteral("Nothing open"));
    closeButton->setEnabled(false);
}

std::optional<DeviceEntry> ConnectionPanel::selected() const
{
    const int row = devices->currentRow();
    // currentRow is -1 when nothing is selected; the upper check keeps a row outside entries from
    // being read.
    if (row < 0 || row >= entries.size())
        return std::nullopt;
    return entries.at(row);
}

std::optional<DeviceEntry> ConnectionPanel::rawEntry(int number) const
{
    // A linear search that matches only entries whose rawFile flag is set, so the camera entry is
    // never returned, whatever its number field holds.
    for (const DeviceEntry &e : entries)
        if (e.rawFile && e.number == number)
            return e;
    return std::nullopt;
}

void ConnectionPanel::openSelected()
{
    if (const auto e = selected())
        emit openRequested(*e);
}
