// Status codes of the Aravis driver: the simulated camera's codes 0..7 with
// the same meaning, and two for cameras that do not answer.
#ifndef ARVEX_DRIVERS_ARAVIS_ARAVISSTATUS_H
#define ARVEX_DRIVERS_ARAVIS_ARAVISSTATUS_H

#include <cstdint>

namespace aravis {

enum Status : uint32_t {
    Ok = 0,
    BadHandle = 1,     // 0, closed, or never issued
    BadArgument = 2,   // null pointer, record without its size word, unknown id or selector
    Busy = 3,          // camera open elsewhere, a recording runs
    NotSupported = 4,  // the camera lacks the feature, read-only value, unknown option
    OutOfRange = 5,    // value the camera refused, buffer too small, frame index past the memory
    IoError = 6,       // a file cannot be written
    NotFound = 7,      // no such camera, parameter or volume
    TimedOut = 8,      // no complete frame within the time-out
    CameraLost = 9,    // the camera stopped answering; close and open it again
};

}  // namespace aravis

#endif
