// What the client benchmarks share: a free port base for their server, the
// camera at their image format, and the library's own read loop.
#ifndef ARVEX_BENCH_BENCHSESSION_H
#define ARVEX_BENCH_BENCHSESSION_H

#include <arvex/client.h>

#include <QtGlobal>

#include <cstdint>
#include <string>
#include <vector>

// The first base from `seed` (steps of 2) whose two UDP ports on 127.0.0.1 are free.
quint16 freePortBase(quint16 seed);

// Width, height and bits applied and read back; false with `error` naming
// the first the camera did not take.
bool applyImageFormat(arvex::Session &session, uint32_t width, uint32_t height, uint32_t bits,
                      std::string *error);

// Reads into `buffer` back to back for `seconds`: images a second, failed
// reads added to `failed`.
double readBackToBack(arvex::Session &session, std::vector<uint8_t> &buffer, double seconds,
                      uint64_t *failed);

#endif
