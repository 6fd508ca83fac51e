// Example of the client API: open the camera, ask for 12 bits, record ten
// frames into camera memory and read them back into one buffer.
#include <arvex/client.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kFrames = 10;

bool failed(const arvex::Status &status)
{
    if (!status)
        std::fprintf(stderr, "%s\n", status.error().message.c_str());
    return !status;
}

// The camera records at its own pace: wait until the frames are in.
void record(arvex::Session &camera)
{
    camera.startGrab(kFrames);
    for (int tries = 0; tries < 100; ++tries) {
        const auto index = camera.triggerIndex();
        if (!index || index->framesRecorded >= kFrames)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    camera.stopGrab();
}

// The first description says how large a frame is: one buffer for all.
bool readBack(arvex::Session &camera, std::vector<uint8_t> &frames)
{
    for (uint32_t k = 0; k < kFrames; ++k) {
        arvex::ReadOptions options;
        options.source = arvex::ImageSource::Memory;
        options.index = k;
        const auto info = camera.read(
            [&](const arvex::ImageInfo &described) {
                if (frames.empty())
                    frames.resize(described.bytes * kFrames);
                return arvex::Destination{frames.data() + described.bytes * k, described.bytes, 0};
            },
            options);
        if (failed(info ? arvex::Status() : arvex::Status(info.error())))
            return false;
        std::printf("frame %u: %u x %u, %u bits, %llu segments\n", k, info->width, info->height,
                    info->bits, static_cast<unsigned long long>(info->counters.received));
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    arvex::Session camera;
    if (failed(camera.connect(argc > 1 ? argv[1] : "127.0.0.1")) || failed(camera.openCamera()))
        return 1;
    const auto bits = camera.applySetting("bits", 12);
    if (failed(bits ? arvex::Status() : arvex::Status(bits.error())))
        return 1;
    std::printf("asked for 12 bits, the camera holds %u\n", bits->value);
    record(camera);
    std::vector<uint8_t> frames;
    const bool read = readBack(camera, frames);
    camera.close();
    return read ? 0 : 1;
}
