// Shared by the Aravis tests: the namespace check, Aravis' fake GigE Vision
// camera as a child process, and the check of its diagonal ramp.
#ifndef ARVEX_TESTS_ARAVIS_ARAVISTESTKIT_H
#define ARVEX_TESTS_ARAVIS_ARAVISTESTKIT_H

#include <QProcess>
#include <QString>

#include <cstdint>
#include <optional>

// True when every network interface of this process is a loopback one (the
// private namespace of netns-run.sh); otherwise says which is not.
bool onlyLoopback(QString *why);

// arv-fake-gv-camera-0.8 on 127.0.0.1 (ARVEX_FAKE_CAMERA names another
// program). start() waits until the camera answers a discovery.
class FakeCamera
{
public:
    ~FakeCamera();
    static QString program();  // empty when not installed
    bool start(QString *error);
    void kill();               // SIGKILL: the camera vanishes mid-session
    void stop();

private:
    QProcess process;
};

// Checks an image against the fake camera's diagonal ramp at its default
// exposure and gain (each row the previous one shifted by one pixel):
// Mono8 v = (x + y + n) mod 255, Mono16 v = 256 (x + y + n) mod 65535, RGB8
// the jet colour of (x + y + n) mod 255. Returns n (the camera's frame id;
// mod 255 for 8-bit and RGB) or nothing with the first mismatch in `why`.
std::optional<uint32_t> matchFakeRamp(const uint8_t *image, uint32_t width, uint32_t height,
                                      uint32_t bitsPerPixel, QString *why);

#endif
