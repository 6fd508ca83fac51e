// The private network namespace and its nftables loss rule.
#include "privatenetwork.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QVector>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace netloss {

namespace {

const char kTable[] = "arvex_loss";

QString nftPath()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("nft"));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("nft"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

// Runs nft with `script` on its standard input; empty on success.
QString runNft(const QString &script, QString *output = nullptr)
{
    const QString nft = nftPath();
    if (nft.isEmpty())
        return QStringLiteral("nft not found (scripts/install-deps.sh installs nftables)");
    QProcess process;
    process.start(nft, script.isEmpty() ? QStringList{QStringLiteral("-a"), QStringLiteral("list"),
                                                      QStringLiteral("table"), QStringLiteral("inet"),
                                                      QLatin1String(kTable)}
                                        : QStringList{QStringLiteral("-f"), QStringLiteral("-")});
    if (!process.waitForStarted(10000))
        return QStringLiteral("nft did not start: %1").arg(process.errorString());
    process.write(script.toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        return QStringLiteral("nft did not finish");
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("nft failed: %1")
            .arg(QString::fromUtf8(process.readAllStandardError()).trimmed());
    return QString();
}

}  // namespace

QString Loss::name() const
{
    switch (kind) {
    case Kind::None:
        return QStringLiteral("none");
    case Kind::Random:
        return QStringLiteral("%1 %").arg(double(basisPoints) / 100.0);
    case Kind::Burst:
        return QStringLiteral("bursts of %1").arg(kBurstLength);
    }
    return QString();
}

QString enterPrivateNetwork()
{
    if (geteuid() != 0)
        return QStringLiteral("needs root for a private network namespace (unshare --net)");
    if (unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("cannot make a private network namespace: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    const int error = errno;
    if (fd >= 0)
        close(fd);
    if (!up)
        return QStringLiteral("cannot bring loopback up in the private namespace: %1")
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    return QString();
}

QStringList interfaceNames()
{
    QStringList names;
    if (struct if_nameindex *list = ::if_nameindex()) {
        for (struct if_nameindex *i = list; i->if_index != 0; ++i)
            names << QString::fromLocal8Bit(i->if_name);
        ::if_freenameindex(list);
    }
    return names;
}

QString lossToolReady()
{
    // The rule must never reach a namespace that other programs share.
    const QStringList names = interfaceNames();
    if (names != QStringList{QStringLiteral("lo")})
        return QStringLiteral("the network namespace holds more than loopback (%1): no rules "
                              "are set here")
            .arg(names.join(QStringLiteral(", ")));
    if (nftPath().isEmpty())
        return QStringLiteral("nft not found (scripts/install-deps.sh installs nftables)");
    return setLoss(Loss::none(), 0);
}

QString setLoss(const Loss &loss, uint16_t port)
{
    if (interfaceNames() != QStringList{QStringLiteral("lo")})
        return QStringLiteral("refused: the namespace holds more than loopback");
    // Input hook: the sender sees nothing, as with a lossy link. Image
    // segments begin with "KvRn" (0x4b76526e as the wire's bytes read in
    // order): the transport header is 64 bits, the magic the next 32, then
    // the index, a little-endian u32 (its low byte at bit 96).
    const QString segment = QStringLiteral("udp dport %1 @th,64,32 0x4b76526e").arg(port);
    QString rules;
    switch (loss.kind) {
    case Loss::Kind::None:
        break;
    case Loss::Kind::Random:
        // The first rule counts what reaches the chain: with UDP_SEGMENT and
        // GRO one packet may carry many segments, and the draw is per packet.
        rules = QStringLiteral("    %1 counter\n"
                               "    %1 numgen random mod 10000 < %2 counter drop\n")
                    .arg(segment)
                    .arg(loss.basisPoints);
        break;
    case Loss::Kind::Burst: {
        // Index mod 1024 in 64 .. 113: low byte 64..113, bits 8 and 9 clear,
        // upper bytes any. Dropped once per image: the set remembers it.
        const QString burst = QStringLiteral("%1 @th,104,8 & 0x03 == 0 @th,96,8 64-%2")
                                  .arg(segment)
                                  .arg(64 + kBurstLength - 1);
        rules = QStringLiteral("    %1 @th,96,32 @sent accept\n"
                               "    %1 add @sent { @th,96,32 } counter drop\n")
                    .arg(burst);
        break;
    }
    }
    const QString script = QStringLiteral("table inet %1\ndelete table inet %1\n"
                                          "table inet %1 {\n"
                                          "  set sent { typeof @th,96,32; size 65536; flags dynamic; }\n"
                                          "  chain input {\n"
                                          "    type filter hook input priority 0; policy accept;\n"
                                          "%2"
                                          "  }\n"
                                          "}\n")
                               .arg(QLatin1String(kTable), rules);
    return runNft(script);
}

QString startImage()
{
    return runNft(QStringLiteral("flush set inet %1 sent\n").arg(QLatin1String(kTable)));
}

namespace {

// The table's counters in rule order.
QVector<uint64_t> counters()
{
    QString listing;
    QVector<uint64_t> values;
    if (!runNft(QString(), &listing).isEmpty())
        return values;
    static const QRegularExpression counter(QStringLiteral("counter packets (\\d+)"));
    for (auto it = counter.globalMatch(listing); it.hasNext();)
        values << it.next().captured(1).toULongLong();
    return values;
}

}  // namespace

uint64_t droppedSegments()
{
    const QVector<uint64_t> values = counters();
    return values.isEmpty() ? 0 : values.last();
}

uint64_t packetsDrawn()
{
    const QVector<uint64_t> values = counters();
    return values.size() == 2 ? values.first() : 0;
}

}  // namespace netloss
