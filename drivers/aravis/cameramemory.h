// The camera memory the Aravis driver emulates in the PC's memory: address
// space reserved at open for the size the client asked for, pages taken only
// as frames are stored, and the bookkeeping of a memory recording.
#ifndef ARVEX_DRIVERS_ARAVIS_CAMERAMEMORY_H
#define ARVEX_DRIVERS_ARAVIS_CAMERAMEMORY_H

#include <cstdint>
#include <vector>

namespace aravis {

constexpr uint32_t kDefaultMemoryMb = 2048;  // option 10 left at 0, as the simulated camera
constexpr uint32_t kMaxMemoryMb = 65536;

// The memory to reserve for a request of `requestedMb` on a machine with
// `physicalBytes` of memory: 0 means the default, and never more than half
// the machine's memory, so that a large request cannot push the server out.
uint64_t memoryBytesFor(uint32_t requestedMb, uint64_t physicalBytes);

class CameraMemory
{
public:
    CameraMemory() = default;
    ~CameraMemory();
    CameraMemory(const CameraMemory &) = delete;
    CameraMemory &operator=(const CameraMemory &) = delete;

    // Reserves `bytes` of address space; false when the system refuses.
    bool reserve(uint64_t bytes);
    void release();
    uint64_t bytes() const { return size; }
    // Frames of `frameBytes` that fit.
    uint32_t capacity(uint64_t frameBytes) const;
    // Frame slot k; the caller keeps k below capacity(frameBytes).
    uint8_t *slot(uint32_t k, uint64_t frameBytes) const;

private:
    uint8_t *base = nullptr;
    uint64_t size = 0;
};

// A memory recording: frames 0 .. recorded - 1 in the memory, each with the
// time it arrived.
struct MemoryRecording {
    uint32_t recorded = 0;
    uint32_t target = 0;           // frames the running grab records
    uint32_t triggerPosition = 0;  // b of the grab
    uint64_t frameBytes = 0;
    std::vector<uint64_t> arrivedNs;  // one per recorded frame

    // getTriggerIndex: frames recorded, trigger position, trigger frame
    // min(b, recorded - 1) (0 when empty), and that frame's time after frame 0
    // in ms.
    void triggerIndex(uint32_t out[4]) const;
};

}  // namespace aravis

#endif
