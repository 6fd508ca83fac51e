// What an arvex::Session holds, and the steps its calls share: the request
// on the target, the error conversion, answers of the right form.
#ifndef ARVEX_CLIENT_API_SESSIONIMPL_H
#define ARVEX_CLIENT_API_SESSIONIMPL_H

#include "arvex/client.h"

#include "clientsession.h"
#include "imagereader.h"

#include <QVector>

#include <optional>
#include <string>

namespace arvex {

// The library's error from the session's, with a message of its own.
Error toError(const ClientError &error);
Error makeError(ErrorKind kind, const QString &message, int result = 0);
TransferCounters toCounters(const ::TransferCounters &counters);
// The counters of `now` since `before`.
TransferCounters countersSince(const ::TransferCounters &now, const ::TransferCounters &before);
DeviceDescription toDescription(const DiscoveryReply &reply, bool rawFile);
ServerIdentity toIdentity(const ::ServerIdentity &identity);
// A time-out of an enumeration: why a server may have said nothing.
void addSilenceHint(Error &error, Channel channel);

struct Session::Impl {
    ClientSession session;
    ImageReader reader{session};
    SessionOptions options;
    Target target;
    TransferCounters lastRead;
    QHostAddress address;

    Channel channel() const { return target.rawFile ? Channel::RawFile : Channel::Camera; }
    uint8_t selector() const { return target.rawFile ? uint8_t(target.number) : 0; }

    // Fails with InvalidArgument until connect() succeeded.
    std::optional<Error> notConnected() const;
    // The sub-command on the target. A non-zero result is Refused; the form
    // of the answer is checked against the sub-command's.
    Result<Reply> ask(uint32_t subCommand, const QVector<uint32_t> &args = {});
    // An acknowledgement with result 0 expected.
    Status acknowledged(uint32_t subCommand, const QVector<uint32_t> &args = {});
    // Word 0 of a reply.
    Result<uint32_t> word(uint32_t subCommand, const QVector<uint32_t> &args = {});
};

}  // namespace arvex

#endif
