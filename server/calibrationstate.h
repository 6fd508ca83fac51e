// Calibration progress as the driver reports it on a thread of its own, for
// CMD_GET_CALIBRATION_PROGRESS to read on the worker.
#ifndef ARVEX_SERVER_CALIBRATIONSTATE_H
#define ARVEX_SERVER_CALIBRATIONSTATE_H

#include <array>
#include <atomic>
#include <cstdint>

class CalibrationState
{
public:
    // The driver's callback (any thread).
    void storeProgress(uint32_t done, uint32_t total)
    {
        calibDone = done;
        calibTotal = total;
        calibComplete = (total != 0 && done >= total) ? 1u : 0u;
    }
    // done, total, complete (1 once done reached a non-zero total).
    std::array<uint32_t, 3> progress() const { return {calibDone, calibTotal, calibComplete}; }

private:
    std::atomic<uint32_t> calibDone{0};
    std::atomic<uint32_t> calibTotal{0};
    std::atomic<uint32_t> calibComplete{0};
};

#endif
