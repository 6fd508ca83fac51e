// Texts of the numbers in a device description and the discovery answers,
// as the server's window and the clients show them: model names, serial
// numbers, versions, MAC and IPv4 addresses.
#ifndef ARVEX_PROTOCOL_DEVICETEXT_H
#define ARVEX_PROTOCOL_DEVICETEXT_H

#include <QString>

#include <cstdint>

// "Vantrel Elm" for 52; "Unknown camera" for a code without a name (the
// window translates these in its own context).
QString modelNameText(uint32_t modelCode);
// "12-3456-7890": the number in pieces of at least two, four and four digits.
QString serialText(uint32_t serialNumber);
// "0102-0a-1f": bits 31..16, 15..8 and 7..0 in lower-case hexadecimal.
QString versionText(uint32_t version);
// The device's word at offset 24 less 3 (unsigned), then the firmware
// version's pieces: "4 (0003-01-02)".
QString arvexVersionText(uint32_t word24, uint32_t firmwareVersion);
// "00:1B:21:3A:4F:5C", or "unknown" for a negative number.
QString macNumberText(int64_t mac);
// "192.168.1.5" from a number with the first octet in the top byte.
QString ipv4Text(uint32_t address);

#endif
