// Example of the client API: open the camera, ask for 12 bits, record ten
// frames into camera memory and read them back into one buffer.
#include <arvex/client.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    const char *host = argc > 1 ? argv[1] : "127.0.0.1";
    const uint32_t count = 10;
    arvex::Session camera;
    arvex::Status status = camera.connect(host);
    if (status)
        status = camera.openCamera(256);
    if (!status) {
        std::fprintf(stderr, "%s\n", status.error().message.c_str());
        return 1;
    }
    const auto bits = camera.applySetting("bits", 12);
    if (!bits) {
        std::fprintf(stderr, "%s\n", bits.error().message.c_str());
        return 1;
    }
    std::printf("asked for 12 bits, the camera holds %u\n", bits->value);

    // The camera records at its own pace: wait until the frames are in.
    camera.startGrab(count);
    for (int tries = 0; tries < 100; ++tries) {
        const auto index = camera.triggerIndex();
        if (!index || index->framesRecorded >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    camera.stopGrab();

    // The first description says how large a frame is: one buffer for all.
    std::vector<uint8_t> frames;
    for (uint32_t k = 0; k < count; ++k) {
        arvex::ReadOptions options;
        options.source = arvex::ImageSource::Memory;
        options.index = k;
        const auto info = camera.read(
            [&](const arvex::ImageInfo &described) {
                if (frames.empty())
                    frames.resize(described.bytes * count);
                return arvex::Destination{frames.data() + described.bytes * k, described.bytes, 0};
            },
            options);
        if (!info) {
            std::fprintf(stderr, "frame %u: %s\n", k, info.error().message.c_str());
            return 1;
        }
        std::printf("frame %u: %u x %u, %u bits, %llu segments\n", k, info->width, info->height,
                    info->bits, static_cast<unsigned long long>(info->counters.received));
    }
    camera.close();
    return 0;
}
