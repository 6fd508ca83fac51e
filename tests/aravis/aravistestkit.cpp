// The Aravis tests' namespace check, fake camera process and ramp check.
#include "aravistestkit.h"

#include "gvcpprobe.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QStandardPaths>
#include <QThread>

#include <arv.h>

#include <array>

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

using Jet = std::array<std::array<uint8_t, 3>, 255>;

// The fake camera's RGB colours, taken from Aravis' own fill routine: an
// in-process fake camera (no network) renders one 255-pixel row.
const Jet &jetColours()
{
    // Built once, on the first call, through a function-local static. The in-process camera is set
    // to 255 x 1 pixels in RGB8 packed, so one fill produces a single 765-byte row.
    static const Jet table = [] {
        Jet colours{};
        ArvFakeCamera *camera = arv_fake_camera_new("JET");
        arv_fake_camera_write_register(camera, ARV_FAKE_CAMERA_REGISTER_WIDTH, 255);
        arv_fake_camera_write_register(camera, ARV_FAKE_CAMERA_REGISTER_HEIGHT, 1);
        arv_fake_camera_write_register(camera, ARV_FAKE_CAMERA_REGISTER_PIXEL_FORMAT,
                                       ARV_PIXEL_FORMAT_RGB_8_PACKED);
        ArvBuffer *buffer = arv_buffer_new_allocate(255 * 3);
        arv_fake_camera_fill_buffer(camera, buffer, nullptr);
        // The fill shifts the row by the frame id, so pixel x holds colour (x + frame) mod 255.
        // Storing it at that index undoes the shift, so table[i] is colour i; with frame 3, pixel
        // 0 lands in table[3].
        const uint64_t frame = arv_buffer_get_frame_id(buffer);
        size_t size = 0;
        const auto *data = static_cast<const uint8_t *>(arv_buffer_get_data(buffer, &size));
        // If the buffer reports fewer than 765 bytes, nothing is copied and every colour stays
        // black.
        for (uint32_t x = 0; x < 255 && size >= 255 * 3; ++x) {
            auto &colour = colours[(x + frame) % 255];
            colour = {data[3 * x], data[3 * x + 1], data[3 * x + 2]};
        }
        g_object_unref(buffer);
        g_object_unref(camera);
        return colours;
    }();
    return table;
}

// Mono16 value at ramp position k, for example k = 300: 76800 mod 65535 = 11265.
uint32_t expected16(uint64_t k) { return uint32_t((256 * k) % 65535); }

}  // namespace

bool onlyLoopback(QString *why)
{
    // Fails on the first interface without the loopback flag and names it in `why`; a list with no
    // interfaces passes.
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsLoopBack)) {
            *why = QStringLiteral("interface %1 is not loopback: run the test through "
                                  "tests/aravis/netns-run.sh (a private network namespace)")
                       .arg(interface.name());
            return false;
        }
    }
    return true;
}

// Stops the child, so a fake camera never outlives its FakeCamera.
FakeCamera::~FakeCamera() { stop(); }

QString FakeCamera::program()
{
    // findExecutable searches PATH and returns an empty string when nothing is found, which
    // callers treat as "not installed".
    const QString chosen = qEnvironmentVariable("ARVEX_FAKE_CAMERA");
    return QStandardPaths::findExecutable(chosen.isEmpty() ? QStringLiteral("arv-fake-gv-camera-0.8")
                                                           : chosen);
}

bool FakeCamera::start(QString *error)
{
    // Stops any earlier child first, so a restart after kill() or start() called twice never
    // leaves two cameras. ForwardedChannels sends the camera's output to the test's own output.
    stop();
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program(), {QStringLiteral("-i"), QStringLiteral("127.0.0.1")});
    if (!process.waitForStarted(5000)) {
        *error = QStringLiteral("the fake camera did not start: %1").arg(process.errorString());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // Probes for up to 10 s, each probe waiting up to 200 ms, and gives up early if the child
    // exits, so a crashed camera fails fast.
    while (timer.elapsed() < 10000) {
        if (aravis::probeGvcp(kLoopback, 200))
            return true;
        if (process.state() != QProcess::Running)
            break;
    }
    *error = QStringLiteral("the fake camera does not answer on 127.0.0.1");
    return false;
}

void FakeCamera::kill()
{
    // SIGKILL gives the camera no chance to close anything; waitForFinished reaps it.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void FakeCamera::stop()
{
    if (process.state() != QProcess::NotRunning) {
        // SIGTERM first; the camera is force-killed only if it has not exited within 5 s.
        process.terminate();
        if (!process.waitForFinished(5000))
            kill();
    }
}

std::optional<uint32_t> matchFakeRamp(const uint8_t *image, uint32_t width, uint32_t height,
                                      uint32_t bitsPerPixel, QString *why)
{
    // Empty images are rejected before image[0] is read.
    if (width == 0 || height == 0) {
        *why = QStringLiteral("empty image");
        return std::nullopt;
    }
    uint32_t n = 0;
    // At pixel (0, 0), k = n, so 8 and 16 bits read n straight from the first pixel. For 16 bits
    // the value is little-endian: n = 300 gives 11265, and 11265 * 256 mod 65535 = 300.
    if (bitsPerPixel == 8) {
        n = image[0];
    } else if (bitsPerPixel == 16) {
        // 256 is its own inverse mod 65535 (256 * 256 = 65536).
        n = uint32_t((uint64_t(image[0] | image[1] << 8) * 256) % 65535);
    } else if (bitsPerPixel == 24) {
        // The jet colours give no direct inverse, so all 255 shifts are tried against the whole of
        // row 0, and the first shift that matches every pixel becomes n.
        const Jet &jet = jetColours();
        bool found = false;
        for (uint32_t candidate = 0; candidate < 255 && !found; ++candidate) {
            bool rowMatches = true;
            for (uint32_t x = 0; x < width && rowMatches; ++x) {
                const auto &colour = jet[(x + candidate) % 255];
                rowMatches = std::equal(colour.begin(), colour.end(), image + 3 * x);
            }
            if (rowMatches) {
                n = candidate;
                found = true;
            }
        }
        if (!found) {
            *why = QStringLiteral("row 0 is no run of the fake camera's colours");
            return std::nullopt;
        }
    } else {
        *why = QStringLiteral("the fake camera has no %1-bit format").arg(bitsPerPixel);
        return std::nullopt;
    }
    // Every pixel, row 0 included, is then checked against position k = x + y + n. The first
    // mismatch is reported with its coordinates and both values in hex.
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint64_t k = uint64_t(x) + y + n;
            const size_t pixel = size_t(y) * width + x;
            bool same = false;
            uint32_t got = 0, want = 0;
            if (bitsPerPixel == 8) {
                got = image[pixel];
                want = uint32_t(k % 255);
            } else if (bitsPerPixel == 16) {
                got = uint32_t(image[2 * pixel] | image[2 * pixel + 1] << 8);
                want = expected16(k);
            } else {
                const auto &colour = jetColours()[k % 255];
                // The three bytes are packed into one number so that a mismatch message can show a
                // single hex value per pixel.
                got = uint32_t(image[3 * pixel] << 16 | image[3 * pixel + 1] << 8 | image[3 * pixel + 2]);
                want = uint32_t(colour[0] << 16 | colour[1] << 8 | colour[2]);
            }
            same = got == want;
            if (!same) {
                *why = QStringLiteral("pixel (%1, %2) is 0x%3, the ramp with n = %4 has 0x%5")
                           .arg(x)
                           .arg(y)
                           .arg(got, 0, 16)
                           .arg(n)
                           .arg(want, 0, 16);
                return std::nullopt;
            }
        }
    }
    // For 8 bits and RGB the result lies in 0..254, because only the ramp position mod 255 can be
    // recovered.
    return n;
}
