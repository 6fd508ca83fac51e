// The requests that carry a path: CMD_WRITE_TO_DISK and CMD_SAVE_RAW_FILE,
// a PKT_COMMAND with u32 arguments from 16 and a NUL-terminated 8-bit path in
// the 512-byte field at 80.
#ifndef ARVEX_PROTOCOL_PATHREQUEST_H
#define ARVEX_PROTOCOL_PATHREQUEST_H

#include "packetheader.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

constexpr size_t kPathRequestOffset = 80;
constexpr size_t kPathFieldSize = 512;
constexpr size_t kPathRequestSize = kPathRequestOffset + kPathFieldSize;
constexpr size_t kPathRequestMaxArgs = (kPathRequestOffset - kCommandArgsOffset) / 4;

// A PKT_COMMAND with `args` at 16.. and `path` (Latin-1, NUL-terminated,
// zero-padded) at 80. `out` holds kPathRequestSize bytes. Nothing when the
// path is longer than 511 bytes, cannot be spelt in Latin-1, holds a NUL, or
// there are more than 16 arguments (`error` says which).
std::optional<size_t> buildPathRequest(uint8_t *out, uint16_t requestId, uint32_t subCommand,
                                       const uint32_t *args, size_t argCount,
                                       const QString &path, QString *error);

// The NUL-terminated text of the path field of a datagram of `length`
// bytes. Empty optional when the field holds no NUL within its 512 bytes
// (also when the datagram ends before one): such a path is refused.
std::optional<QByteArray> decodePathField(const uint8_t *data, size_t length);

// True when every byte after the field's first NUL, up to the end of the
// field or of the datagram, is zero. A path with more text behind an embedded
// NUL is refused: what follows would be read differently by whoever takes the
// field at its full length.
bool pathFieldPadded(const uint8_t *data, size_t length);

// CMD_WRITE_TO_DISK: start (nonzero) or stop (0); the folder is the path.
struct WriteToDiskRequest {
    uint32_t start = 0;
    uint32_t volumeCount = 0;
    uint32_t volumeChoice = 0;  // volumechoice.h
    uint32_t options = 0;
    uint32_t passThrough = 0;   // for the driver
};

std::optional<size_t> buildWriteToDiskRequest(uint8_t *out, uint16_t requestId,
                                              const WriteToDiskRequest &request,
                                              const QString &folder, QString *error);
WriteToDiskRequest decodeWriteToDiskRequest(const uint8_t *data, size_t length);

// CMD_SAVE_RAW_FILE: memory frames from..from + count - 1 (count 0: to the
// end) to the path; its first folderChars characters name the folder the
// server announces (0: none). `b` is passed through to the driver.
struct SaveRawFileRequest {
    uint32_t from = 0;
    uint32_t b = 0;
    uint32_t count = 0;
    uint32_t folderChars = 0;
};

std::optional<size_t> buildSaveRawFileRequest(uint8_t *out, uint16_t requestId,
                                              const SaveRawFileRequest &request,
                                              const QString &path, QString *error);
SaveRawFileRequest decodeSaveRawFileRequest(const uint8_t *data, size_t length);

#endif
