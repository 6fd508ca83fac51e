// Benchmark: frames per second a client receives from Aravis' fake GigE
// Vision camera through arvex-remote --driver aravis, against Aravis' own
// arv-camera-test-0.8 reading the same camera directly, in the same run;
// 1280 x 1024 Mono8 and Mono16, GigE packets of 1500 and 9000 bytes, the
// camera at its highest rate. Prints the ratios and the server's CPU per
// frame. Runs only in a private network namespace holding loopback alone:
//
//   tests/aravis/netns-run.sh build/bench/aravis/bench_aravis [SECONDS] [PACKET_SIZE]
//
// (defaults 5 s per measurement and 8192-byte image segments to the client).
#include "aravistestkit.h"
#include "clientsession.h"
#include "imagereader.h"
#include "processcpu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The server is started with --port-base kPortBase and serverRate's session uses the same
// constant, so both sides must change together or the client reaches no server.
constexpr quint16 kPortBase = 28700;
// The same size goes to arv-camera-test as -w and -h and to the server as its width and height
// settings, so both paths move frames of equal size.
constexpr uint32_t kWidth = 1280, kHeight = 1024;
// Setting ids sent with CMD_SET_SETTING in serverRate, each paired with the value from the current
// Case or the image size.
constexpr uint32_t kSettingBits = 3, kSettingWidth = 109, kSettingHeight = 110;
// Device value ids for CMD_SET_DEVICE_VALUE and CMD_GET_DEVICE_VALUE: frame rate and packet size
// are set, packet size is read back as a check, and frames received is read before and after the
// timed window.
constexpr uint32_t kValueFrameRate = 0, kValuePacketSize = 8, kValueFramesReceived = 9;
// The same rate is given to arv-camera-test as its AcquisitionFrameRate feature and to the server
// as the frame rate device value.
constexpr uint32_t kCameraRate = 1000;  // the fake camera's highest rate: it runs as fast as it can

// One row of the table: pixelFormat feeds arv-camera-test's PixelFormat feature, bits the server's
// bits setting, and gigePacket both arv-camera-test's -i and the server's packet size value.
struct Case {
    const char *pixelFormat;
    uint32_t bits;
    uint32_t gigePacket;
};

// The mean of arv-camera-test's "N frames/s" lines after the first (the
// first second includes the start).
double aravisRate(const Case &c, int seconds)
{
    // Merged channels let the "frames/s" lines be found whichever of its two outputs the tool
    // prints them on.
    QProcess test;
    test.setProcessChannelMode(QProcess::MergedChannels);
    // The run lasts one second longer than asked because the first rate line is dropped below,
    // leaving about `seconds` lines to average.
    test.start(QStringLiteral("arv-camera-test-0.8"),
               {"-n", "127.0.0.1", "-w", QString::number(kWidth), "-h", QString::number(kHeight),
                "--features",
                QStringLiteral("PixelFormat=%1 AcquisitionFrameRate=%2").arg(c.pixelFormat).arg(kCameraRate),
                "-i", QString::number(c.gigePacket), "--duration", QString::number(seconds + 1)});
    // On a run past seconds + 30 s the process is killed and reaped, and -1 makes main count the
    // case as failed (direct <= 0).
    if (!test.waitForFinished((seconds + 30) * 1000)) {
        test.kill();
        test.waitForFinished();
        return -1;
    }
    // MultilineOption makes ^ match at each line start, so every line that begins with an integer
    // followed by " frames/s" is captured.
    static const QRegularExpression line(QStringLiteral("^\\s*(\\d+) frames/s"),
                                         QRegularExpression::MultilineOption);
    std::vector<double> rates;
    auto it = line.globalMatch(QString::fromLocal8Bit(test.readAll()));
    while (it.hasNext())
        rates.push_back(it.next().captured(1).toDouble());
    // With fewer than two lines nothing is left once the first is dropped.
    if (rates.size() < 2)
        return -1;
    double sum = 0;
    for (size_t i = 1; i < rates.size(); ++i)
        sum += rates[i];
    return sum / double(rates.size() - 1);
}

// A field left at -1 was not measured; main prints it as -1.0 rather than skipping it.
struct ServerRun {
    double framesPerSecond = -1;
    double cameraFramesPerSecond = -1;  // what the driver received
    double cpuMsPerFrame = -1;
};

// Yields nothing when no reply came, when the reply is a bare ack, or when its words are not
// valid; otherwise the first word.
std::optional<uint32_t> commandValue(ClientSession &session, uint32_t command, const QVector<uint32_t> &args)
{
    const auto reply = session.command(Channel::Camera, command, args);
    if (!reply || reply->isAck())
        return std::nullopt;
    const CommandReply words = reply->command();
    return words.valid ? std::optional<uint32_t>(words.value(0)) : std::nullopt;
}

// On any failure to start, enumerate or open, it returns with every figure at -1; otherwise it
// configures the camera, warms up, then measures one timed window.
ServerRun serverRate(qint64 serverPid, const Case &c, int seconds, uint32_t segmentBytes)
{
    ServerRun run;
    ClientSession session;
    SessionOptions options;
    options.server = QHostAddress(QHostAddress::LocalHost);
    options.portBase = kPortBase;
    options.timeoutMs = 8000;
    options.loopbackOnly = true;
    // The calls run in order and stop at the first that fails.
    if (!session.start(options) || !session.enumerateCameras() || !session.openCamera(256))
        return run;
    // Replies to these settings are not checked; only the packet size is read back.
    for (const auto &setting : {std::pair<uint32_t, uint32_t>{kSettingBits, c.bits},
                                {kSettingWidth, kWidth}, {kSettingHeight, kHeight}})
        session.command(Channel::Camera, CMD_SET_SETTING, {setting.first, setting.second});
    session.command(Channel::Camera, CMD_SET_DEVICE_VALUE, {kValuePacketSize, c.gigePacket});
    session.command(Channel::Camera, CMD_SET_DEVICE_VALUE, {kValueFrameRate, kCameraRate});
    // An empty reply also compares unequal here, so it prints the warning as well; the measurement
    // goes on either way.
    if (commandValue(session, CMD_GET_DEVICE_VALUE, {kValuePacketSize}) != c.gigePacket)
        std::fprintf(stderr, "the camera did not take packets of %u bytes\n", c.gigePacket);
    ImageReader reader(session);
    ImageReadOptions read;
    read.packetSize = segmentBytes;
    // Twenty reads whose results are ignored, so the start of the stream stays out of the timed
    // window.
    for (int i = 0; i < 20; ++i)  // warm-up
        reader.read(read);
    // The driver's received count is read on each side of the window; their difference over
    // `elapsed` gives cameraFramesPerSecond.
    const auto receivedBefore = commandValue(session, CMD_GET_DEVICE_VALUE, {kValueFramesReceived});
    // CPU is sampled right before the timer starts and right after the loop ends, so both figures
    // cover about the same interval.
    const double cpuBefore = threadCpuSeconds(serverPid);
    QElapsedTimer timer;
    timer.start();
    int frames = 0;
    // The clock is checked only between reads, so a read still running at the deadline finishes
    // and the window can exceed `seconds`; hence the measured time is the divisor.
    while (timer.elapsed() < seconds * 1000) {
        if (reader.read(read))
            ++frames;
    }
    // For example, 4900 frames in 5.02 s give 976.1 frames per second.
    const double elapsed = timer.nsecsElapsed() / 1e9;
    const double cpuAfter = threadCpuSeconds(serverPid);
    const auto receivedAfter = commandValue(session, CMD_GET_DEVICE_VALUE, {kValueFramesReceived});
    // The camera channel is closed so that the next case's session opens the camera afresh.
    session.close(Channel::Camera);
    run.framesPerSecond = frames / elapsed;
    // Only when both counter reads returned a value.
    if (receivedBefore && receivedAfter)
        run.cameraFramesPerSecond = (*receivedAfter - *receivedBefore) / elapsed;
    // frames > 0 prevents a division by zero, and a negative reading means /proc could not be
    // read; 0.9 s of CPU over 4500 frames gives 0.2 ms.
    if (frames > 0 && cpuBefore >= 0 && cpuAfter >= 0)
        run.cpuMsPerFrame = (cpuAfter - cpuBefore) * 1000 / frames;
    return run;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least one second; a non-numeric argument gives atoi's 0 and so 1.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    // Segments of at least 32 bytes, with the same 0 rule for a non-numeric argument.
    const uint32_t segmentBytes = argc > 2 ? uint32_t(std::max(32, atoi(argv[2]))) : 8192;
    QString why;
    // Exit code 2 marks a setup failure, 1 an unmeasured rate, 0 a full run.
    if (!onlyLoopback(&why)) {
        std::fprintf(stderr, "bench_aravis: %s\n", qPrintable(why));
        return 2;
    }
    FakeCamera fake;
    QString error;
    if (FakeCamera::program().isEmpty() || !fake.start(&error)) {
        std::fprintf(stderr, "bench_aravis: no fake camera: %s\n", qPrintable(error));
        return 2;
    }
    // Gives the server its download folder, removed when `folder` goes out of scope.
    QTemporaryDir folder;
    QProcess server;
    // The server's error output reaches the terminal; its standard output is not read.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(ARVEX_REMOTE_PATH),
                 {"--headless", "--listen", "127.0.0.1", "--port-base", QString::number(kPortBase),
                  "--driver", "aravis", "--camera", "127.0.0.1", "--download-folder", folder.path()});
    // Only the process start is awaited here; the first serverRate's session start, with its 8 s
    // timeout, is what waits for the server to answer.
    if (!server.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_aravis: arvex-remote did not start\n");
        return 2;
    }
    std::printf("1280 x 1024, fake camera at its highest rate, %d s per measurement; client "
                "segments of %u bytes\n\n",
                seconds, segmentBytes);
    std::printf("%-7s %6s | %10s | %10s %7s | %9s | %10s | %s\n", "format", "packet", "aravis fps",
                "arvex fps", "ratio", "driver in", "server CPU", "ratio >= 0.90");
    bool failed = false;
    // Each pixel format at both GigE packet sizes, four rows in all.
    const Case cases[] = {{"Mono8", 8, 1500}, {"Mono8", 8, 9000}, {"Mono16", 16, 1500}, {"Mono16", 16, 9000}};
    for (const Case &c : cases) {
        // The direct run finishes before the server run begins, so the two never read the camera
        // at the same time.
        const double direct = aravisRate(c, seconds);
        const ServerRun through = serverRate(server.processId(), c, seconds, segmentBytes);
        // The ratio is 0 when the direct rate failed; 930 / 960 = 0.97 prints "met".
        const double ratio = direct > 0 ? through.framesPerSecond / direct : 0.0;
        std::printf("%-7s %6u | %10.1f | %10.1f %7.2f | %9.1f | %7.2f ms | %s\n", c.pixelFormat,
                    c.gigePacket, direct, through.framesPerSecond, ratio,
                    through.cameraFramesPerSecond, through.cpuMsPerFrame,
                    ratio >= 0.9 ? "met" : "NOT met");
        // Only an unmeasured rate fails the run; a ratio below 0.90 prints "NOT met" but keeps
        // exit code 0.
        failed = failed || direct <= 0 || through.framesPerSecond <= 0;
        // Each row appears as soon as it is measured rather than after all cases.
        std::fflush(stdout);
    }
    std::printf("\naravis fps: arv-camera-test-0.8 reading the camera directly; arvex fps: live "
                "images a client received through the server (each a new frame); driver in: "
                "frames the driver received meanwhile; server CPU: the server process's CPU time "
                "(its threads, Aravis' receiver included) per frame the client received\n");
    // The server is stopped before the fake camera it reads from.
    server.terminate();
    server.waitForFinished(15000);
    fake.stop();
    return failed ? 1 : 0;
}
