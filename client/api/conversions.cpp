// The library's values from the session's: errors, counters, discovery
// records, and the texts of their numbers.
#include "sessionimpl.h"

#include "commandnames.h"
#include "devicetext.h"

namespace arvex {

namespace {

// The session's kinds map one to one by name, except ErrorResult, which becomes Refused.
ErrorKind kindOf(ClientErrorKind kind)
{
    switch (kind) {
    case ClientErrorKind::None: return ErrorKind::None;
    case ClientErrorKind::TimedOut: return ErrorKind::TimedOut;
    case ClientErrorKind::ErrorResult: return ErrorKind::Refused;
    case ClientErrorKind::BadReply: return ErrorKind::BadReply;
    case ClientErrorKind::Network: return ErrorKind::Network;
    case ClientErrorKind::NotAllowed: return ErrorKind::NotAllowed;
    case ClientErrorKind::Incomplete: return ErrorKind::Incomplete;
    case ClientErrorKind::InvalidArgument: return ErrorKind::InvalidArgument;
    case ClientErrorKind::BufferTooSmall: return ErrorKind::BufferTooSmall;
    }
    // This is reached only for a value outside the enumerators, such as one cast from an integer,
    // and it is reported as a network error.
    return ErrorKind::Network;
}

}  // namespace

// The Qt message becomes a std::string through toStdString, so it is UTF-8 encoded. The result
// code is copied unchanged.
Error makeError(ErrorKind kind, const QString &message, int result)
{
    Error e;
    e.kind = kind;
    e.result = result;
    e.message = message.toStdString();
    return e;
}

Error toError(const ClientError &error)
{
    return makeError(kindOf(error.kind), error.message, error.result);
}

TransferCounters toCounters(const ::TransferCounters &c)
{
    TransferCounters out;
    out.received = c.segmentsReceived;
    out.missing = c.segmentsMissing;
    out.resendRequests = c.resendRequests;
    out.resent = c.segmentsResent;
    out.duplicates = c.duplicates;
    out.stray = c.strayDatagrams;
    out.kernelDrops = c.receiveDrops;
    out.inPlace = c.segmentsInPlace;
    return out;
}

// Both snapshots are converted first, and then the library's own field-by-field difference is
// taken.
TransferCounters countersSince(const ::TransferCounters &now, const ::TransferCounters &before)
{
    return countersSince(toCounters(now), toCounters(before));
}

// The arguments are a later snapshot minus an earlier one, field by field. For example, received
// 120 now and 100 before gives 20.
TransferCounters countersSince(const TransferCounters &a, const TransferCounters &b)
{
    TransferCounters out;
    out.received = a.received - b.received;
    out.missing = a.missing - b.missing;
    out.resendRequests = a.resendRequests - b.resendRequests;
    out.resent = a.resent - b.resent;
    out.duplicates = a.duplicates - b.duplicates;
    out.stray = a.stray - b.stray;
    out.kernelDrops = a.kernelDrops - b.kernelDrops;
    out.inPlace = a.inPlace - b.inPlace;
    return out;
}

ServerIdentity toIdentity(const ::ServerIdentity &identity)
{
    ServerIdentity out;
    // A negative macAddress marks an unknown MAC. In that case out.mac is left empty rather than
    // set.
    if (identity.macAddress >= 0)
        out.mac = uint64_t(identity.macAddress);
    out.address = identity.address;
    out.mask = identity.mask;
    out.mtu = identity.mtu;
    return out;
}

DeviceDescription toDescription(const DiscoveryReply &r, bool rawFile)
{
    DeviceDescription out;
    out.modelCode = r.modelCode;
    out.modelName = modelNameText(r.modelCode).toStdString();
    out.serialNumber = r.serialNumber;
    out.serialText = ::serialText(r.serialNumber).toStdString();
    out.microblazeVersion = r.microblazeVersion;
    out.firmwareVersion = r.firmwareVersion;
    out.microblazeVersionText = ::versionText(r.microblazeVersion).toStdString();
    out.firmwareVersionText = ::versionText(r.firmwareVersion).toStdString();
    // Drivers write 8-bit text: UTF-8 when it is valid UTF-8, else Latin-1.
    const QByteArray text(r.text);
    // The bytes count as UTF-8 only if decoding and re-encoding returns them unchanged. A lone
    // byte 0xE9 fails that test and so is read as Latin-1 é.
    const QString utf8 = QString::fromUtf8(text);
    out.text = (utf8.toUtf8() == text ? utf8 : QString::fromLatin1(text)).toStdString();
    out.width = r.word56;
    out.height = r.word60;
    out.bits = r.word68;
    out.framesPerSecond = r.word64;
    // The camera description carries the device word the window's Arvex
    // version is made of at 32; a raw file's record has its frame count there.
    if (!rawFile)
        out.arvexVersionText = arvexVersionText(r.word32, r.firmwareVersion).toStdString();
    // Only raw-file records name the first frame and frame stride, taken from words 212 and 208.
    if (rawFile) {
        out.frames = r.word32;
        out.firstFrame = r.word212;
        out.frameStride = r.word208;
    }
    // All eight device words are kept in the same order whatever the record kind, so a caller can
    // reach those that have no named field.
    out.words = {r.word12, r.word32, r.word56, r.word60, r.word64, r.word68, r.word208, r.word212};
    out.server = toIdentity(r.identity);
    return out;
}

std::string ServerIdentity::macText() const
{
    // An absent MAC is passed on as -1, the same marker that toIdentity treats as no MAC.
    return macNumberText(mac ? int64_t(*mac) : -1).toStdString();
}

std::string ServerIdentity::addressText() const { return ipv4Text(address).toStdString(); }
std::string ServerIdentity::maskText() const { return ipv4Text(mask).toStdString(); }

std::string modelName(uint32_t modelCode) { return modelNameText(modelCode).toStdString(); }
std::string serialText(uint32_t serialNumber) { return ::serialText(serialNumber).toStdString(); }
std::string versionText(uint32_t version) { return ::versionText(version).toStdString(); }

std::optional<uint32_t> subCommandByName(const std::string &name)
{
    return ::subCommandByName(QString::fromStdString(name));
}

std::string subCommandName(uint32_t number) { return ::subCommandName(number).toStdString(); }

// The call sets count to the table's length. The entries are copied in table order, with the C
// names becoming std::string.
std::vector<std::pair<uint32_t, std::string>> subCommandNames()
{
    int count = 0;
    const SubCommandName *table = ::subCommandNames(&count);
    std::vector<std::pair<uint32_t, std::string>> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(table[i].number, table[i].name);
    return out;
}

// Each name is a string literal that stays valid for the program's life. "unknown" covers values
// outside the enumeration.
const char *errorKindName(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::None: return "none";
    case ErrorKind::TimedOut: return "time-out";
    case ErrorKind::Refused: return "refused";
    case ErrorKind::BadReply: return "bad reply";
    case ErrorKind::Network: return "network";
    case ErrorKind::NotAllowed: return "not allowed";
    case ErrorKind::Incomplete: return "incomplete";
    case ErrorKind::InvalidArgument: return "invalid argument";
    case ErrorKind::BufferTooSmall: return "buffer too small";
    }
    return "unknown";
}

const char *version() { return ARVEX_CLIENT_VERSION; }

}  // namespace arvex
