// Camera memory of the Aravis driver.
#include "cameramemory.h"

#include <sys/mman.h>

#include <algorithm>

namespace aravis {

uint64_t memoryBytesFor(uint32_t requestedMb, uint64_t physicalBytes)
{
    const uint64_t mb = requestedMb == 0 ? kDefaultMemoryMb : std::min(requestedMb, kMaxMemoryMb);
    uint64_t bytes = mb << 20;
    if (physicalBytes > 0)
        bytes = std::min(bytes, physicalBytes / 2);
    return bytes;
}

CameraMemory::~CameraMemory() { release(); }

bool CameraMemory::reserve(uint64_t bytes)
{
    release();
    if (bytes == 0)
        return true;
    // MAP_NORESERVE: the kernel hands out pages as frames land in them, so an
    // open asking for gigabytes costs nothing until a grab fills them.
    void *area = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED)
        return false;
    base = static_cast<uint8_t *>(area);
    size = bytes;
    return true;
}

void CameraMemory::release()
{
    if (base)
        ::munmap(base, size_t(size));
    base = nullptr;
    size = 0;
}

uint32_t CameraMemory::capacity(uint64_t frameBytes) const
{
    if (frameBytes == 0)
        return 0;
    return uint32_t(std::min<uint64_t>(size / frameBytes, UINT32_MAX));
}

uint8_t *CameraMemory::slot(uint32_t k, uint64_t frameBytes) const
{
    return base + uint64_t(k) * frameBytes;
}

void MemoryRecording::triggerIndex(uint32_t out[4]) const
{
    out[0] = recorded;
    out[1] = triggerPosition;
    out[2] = recorded == 0 ? 0 : std::min(triggerPosition, recorded - 1);
    out[3] = 0;
    if (recorded > 0 && out[2] < arrivedNs.size() && !arrivedNs.empty())
        out[3] = uint32_t((arrivedNs[out[2]] - arrivedNs.front()) / 1000000u);
}

}  // namespace aravis
