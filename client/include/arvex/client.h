// The Arvex Remote Control client API: cameras and raw files of an Arvex
// server, without the datagrams. Plain C++17 (no Qt types), errors as values.
//
//   arvex::Session s;
//   if (auto st = s.connect("127.0.0.1"); !st) { puts(st.error().message.c_str()); return 1; }
//   s.openCamera(256);
//   s.applySetting("bits", 12);
//   std::vector<uint16_t> pixels(1280 * 1024);
//   auto image = s.read(pixels.data(), pixels.size() * 2);
//   if (image) printf("%u x %u at %u bits\n", image->width, image->height, image->bits);
//
// Threads: a Session may be used from any thread, but by one thread at a
// time; hand it over with the usual synchronisation (a mutex, a queue). It
// owns a plain UDP socket and no Qt object, so there is no thread affinity
// and no event loop is needed. Every call blocks until its answer arrives or
// its time-out passes; callbacks run on the calling thread, inside the call.
//
// Safety for test runs: with the environment variable
// ARVEX_CLIENT_LOOPBACK_ONLY=1 (or SessionOptions::loopbackOnly) a session
// refuses every address outside 127.0.0.0/8 before it sends anything.
#ifndef ARVEX_CLIENT_H
#define ARVEX_CLIENT_H

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#  if defined(ARVEX_CLIENT_BUILDING)
#    define ARVEX_CLIENT_EXPORT __declspec(dllexport)
#  else
#    define ARVEX_CLIENT_EXPORT __declspec(dllimport)
#  endif
#else
#  define ARVEX_CLIENT_EXPORT __attribute__((visibility("default")))
#endif

namespace arvex {

// ---------------------------------------------------------------- errors ---

enum class ErrorKind {
    None,
    TimedOut,         // no answer within the time-out; a server stays silent when it has
                      // nothing to serve (no camera, no raw file, a refused open)
    Refused,          // the server answered with a non-zero result code (Error::result)
    BadReply,         // an answer of the wrong form, or image data that cannot be decoded
    Network,          // the socket could not be made, bound or sent on; unknown host
    NotAllowed,       // the address is outside what this run may send to
    Incomplete,       // image segments still missing after the resend rounds (Error::transfer)
    InvalidArgument,  // a value the request cannot carry, or no session connected
    BufferTooSmall    // the destination cannot hold the image (Error::needed bytes)
};

// Counters of image traffic, kept the way a GigE Vision stream keeps them.
struct TransferCounters {
    uint64_t received = 0;        // data segments with a valid header
    uint64_t missing = 0;         // segments absent when a transfer was judged, summed over rounds
    uint64_t resendRequests = 0;  // PKT_RESEND datagrams sent
    uint64_t resent = 0;          // segments that came in answer to a resend
    uint64_t duplicates = 0;      // segments that came a second time
    uint64_t stray = 0;           // datagrams that belonged to no request or transfer
    uint64_t kernelDrops = 0;     // datagrams the kernel dropped at the socket (buffer full)
    uint64_t inPlace = 0;         // segments the kernel read straight into their place
};

struct Error {
    ErrorKind kind = ErrorKind::None;
    int result = 0;             // the server's result code, for Refused
    std::string message;        // one line, says what failed and why
    TransferCounters transfer;  // for a failed image read: that read's counters
    size_t needed = 0;          // for BufferTooSmall: the bytes the image needs
};

// A value or an error. value() and operator* only when ok().
template <typename T>
class Result
{
public:
    Result(T value) : v(std::move(value)) {}
    Result(Error error) : e(std::move(error)) {}
    bool ok() const { return v.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return *v; }
    T &value() & { return *v; }
    T &&value() && { return std::move(*v); }
    const T &operator*() const & { return *v; }
    T &operator*() & { return *v; }
    const T *operator->() const { return &*v; }
    T *operator->() { return &*v; }
    const Error &error() const { return e; }

private:
    std::optional<T> v;
    Error e;
};

// Success or an error.
class Status
{
public:
    Status() = default;
    Status(Error error) : e(std::move(error)) {}
    bool ok() const { return e.kind == ErrorKind::None; }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return e; }

private:
    Error e;
};

// ------------------------------------------------------------- discovery ---

// The network identity every discovery answer carries.
struct ARVEX_CLIENT_EXPORT ServerIdentity {
    std::optional<uint64_t> mac;  // 48 bits, first octet high; none when the server has none
    uint32_t address = 0;         // IPv4, first octet in the top byte
    uint32_t mask = 0;
    int32_t mtu = 0;
    std::string macText() const;      // "00:1B:21:3A:4F:5C", or "unknown"
    std::string addressText() const;  // "192.168.1.5"
    std::string maskText() const;
};

// A camera, or a raw file, as the server describes it.
struct DeviceDescription {
    uint32_t modelCode = 0;
    std::string modelName;             // as the server's window shows it ("Vantrel Elm")
    uint32_t serialNumber = 0;
    std::string serialText;            // "25-0100-0001"
    uint32_t microblazeVersion = 0;
    uint32_t firmwareVersion = 0;
    std::string microblazeVersionText;  // "0001-02-03"
    std::string firmwareVersionText;
    std::string arvexVersionText;       // a camera's: "1 (0002-00-01)"; empty for a raw file
    std::string text;                   // the device's text (a raw file: its path)
    // What the simulated camera and the project's drivers put in the words
    // the protocol only copies: a camera's largest format and frame rate, a
    // raw file's format, frame count, first frame and frame stride.
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;
    uint32_t framesPerSecond = 0;
    uint32_t frames = 0;       // raw files
    uint32_t firstFrame = 0;   // raw files
    uint32_t frameStride = 0;  // raw files
    // The record's words by offset, as received: 12, 32, 56, 60, 64, 68, 208, 212.
    std::array<uint32_t, 8> words{};
    ServerIdentity server;
};

// What both servers of an address said.
struct Discovery {
    std::optional<DeviceDescription> camera;  // none: the camera server stayed silent
    Error cameraError;                        // why not
    std::optional<int32_t> rawFiles;          // none: the raw-file server stayed silent
    std::optional<ServerIdentity> rawFileServer;
    Error rawFileError;
};

// ---------------------------------------------------------------- images ---

enum class ImageSource : uint32_t {
    Live = 0,    // the camera's next live image
    Memory = 1,  // frame `index` of the camera's memory recording (a raw file: of the file)
    Index = 2    // the same by index
};

// How the server sent the image.
enum class Encoding : uint32_t { Raw = 0, JpegParts = 1, Jpeg = 2 };

// One image as it lands (or will land) in the caller's buffer.
struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;            // the device's bits per pixel (8, 10, 12, 16, 24, 48)
    uint32_t channels = 0;        // 1 gray, 3 RGB (R, G, B interleaved)
    uint32_t bytesPerSample = 0;  // 1 or 2 (host byte order)
    uint32_t sampleBits = 0;      // significant bits of a sample: `bits` per channel, 8 decoded JPEG
    size_t rowStride = 0;         // bytes from one row to the next in the destination
    size_t bytes = 0;             // bytes the destination must hold
    Encoding encoding = Encoding::Raw;
    bool jpegBytes = false;       // the destination holds the JPEG data as received
    std::vector<uint32_t> jpegParts;  // JpegParts: sizes of the strips, top first
    uint32_t sendSize = 0;        // bytes on the wire
    uint32_t segments = 0;
    int resendRounds = 0;
    TransferCounters counters;    // of this read
    // When the description reached this computer (steady clock): from here on
    // the time is the delivery's alone.
    std::chrono::steady_clock::time_point describedAt;
};

// Where an image goes: `capacity` bytes at `data`, rows `rowStride` apart
// (0: packed, width x channels x bytesPerSample).
struct Destination {
    void *data = nullptr;
    size_t capacity = 0;
    size_t rowStride = 0;
};

struct ReadOptions {
    ImageSource source = ImageSource::Live;
    uint32_t index = 0;
    bool decodeJpeg = true;  // false: a JPEG transfer lands as the bytes received
    // After every new segment: segments held, segments in all.
    std::function<void(uint32_t received, uint32_t total)> progress;
};

// Called once per read, when the server has described the image and before
// any pixel lands: where the image goes. `info.bytes` and `info.rowStride`
// are those of packed rows. A destination that is null or too small fails the
// read with BufferTooSmall (the data is still received, so the session stays
// in step).
using DestinationFor = std::function<Destination(const ImageInfo &info)>;

// An image with its own pixels.
struct Image {
    ImageInfo info;
    std::vector<uint8_t> pixels;
};

// ------------------------------------------------------ device answers ---

struct ParameterValue {
    uint32_t first = 0;
    uint32_t second = 0;
};

// A setting applied, refreshed and read back.
struct AppliedSetting {
    uint32_t id = 0;
    uint32_t requested = 0;
    uint32_t value = 0;       // what the camera holds now
    uint32_t imageBytes = 0;  // bytes of one image after the refresh
    bool taken() const { return value == requested; }
};

struct TriggerIndex {
    uint32_t framesRecorded = 0;
    uint32_t triggerPosition = 0;
    uint32_t triggerFrame = 0;
    uint32_t triggerTimeMs = 0;
};

struct CalibrationProgress {
    uint32_t done = 0;
    uint32_t total = 0;
    bool complete = false;
};

// Write-to-disk progress, in the driver's order (the simulated camera:
// frames written, volumes, MiB written, state 0 recording, 1 stopped, 2 write
// error, 3 volume nearly full).
struct DiskProgress {
    std::array<uint32_t, 4> words{};
    uint32_t frames() const { return words[0]; }
    uint32_t volumes() const { return words[1]; }
    uint32_t mebibytes() const { return words[2]; }
    uint32_t state() const { return words[3]; }
};

struct DiskRecording {
    std::string folder;        // relative to each volume, "\" or "/" separators
    std::string volumes;       // letters in slot order ("DE"); empty: the server's first
    uint32_t options = 0;
    uint32_t passThrough = 0;  // handed to the driver
};

// The answer to any sub-command: an acknowledgement or a 176-byte reply.
struct ARVEX_CLIENT_EXPORT CommandAnswer {
    bool acknowledgement = false;
    int result = 0;
    uint32_t subCommand = 0;   // a reply's
    uint32_t valueLength = 0;  // a reply's, as the server stated it
    std::array<uint8_t, 160> values{};
    size_t size = 0;           // bytes of the answer
    uint32_t word(size_t index) const;  // little-endian u32 `index` of the values
};

// ---------------------------------------------------------------- session ---

// Bounds of the session options.
constexpr int kMaxTimeoutMs = 600000;
constexpr int kMaxResendRounds = 100;
constexpr uint32_t kMinPacketSize = 32;
constexpr uint32_t kMaxPacketSize = 65507;
// Camera memory an open asks for unless told, and the arguments a command carries at most.
constexpr uint32_t kDefaultMemoryMb = 256;
constexpr int kMaxCommandArgs = 36;

struct SessionOptions {
    uint16_t portBase = 1030;          // camera server; the raw-file server is on portBase + 1
    int timeoutMs = 1000;              // 1..kMaxTimeoutMs, per answer and per quiet spell of a transfer
    uint32_t packetSize = 1472;        // whole image datagrams in bytes, kMinPacketSize..kMaxPacketSize
    int resendRounds = 8;              // 0..kMaxResendRounds
    int receiveBufferBytes = 32 << 20;  // asked of the system; 0 keeps its default
    bool loopbackOnly = false;         // refuse every address outside 127.0.0.0/8
};

// Which device the device commands act on. Requests name a raw file by one
// byte (number mod 256): with several raw files open, those whose numbers
// agree mod 256 cannot be told apart; with one open, it is always that one.
struct Target {
    bool rawFile = false;  // false: the camera server's camera
    int number = 0;        // the raw file's number (its index in the raw-file list)
    static Target camera() { return {}; }
    static Target raw(int n) { return {true, n}; }
};

// A moved-from session may only be assigned to or destroyed.
class ARVEX_CLIENT_EXPORT Session
{
public:
    Session();
    ~Session();
    Session(Session &&) noexcept;
    Session &operator=(Session &&) noexcept;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Resolves `host` (IPv4: a dotted quad or a name such as "localhost") and
    // makes the session's socket. Nothing is sent yet.
    Status connect(const std::string &host, const SessionOptions &options = {});
    bool connected() const;
    const SessionOptions &options() const;
    std::string serverAddress() const;  // the resolved address, dotted
    uint16_t localPort() const;
    // The receive buffer the system granted, and whether its limit cut it
    // (raise net.core.rmem_max for large images).
    int receiveBufferBytes() const;
    bool receiveBufferCut() const;

    Status setTimeout(int milliseconds);
    Status setPacketSize(uint32_t bytes);
    Status setResendRounds(int rounds);

    void setTarget(const Target &target);
    Target target() const;

    // --- discovery --------------------------------------------------------
    // Both servers at once; fails only when neither answered.
    Result<Discovery> discover();
    Result<DeviceDescription> describeCamera();
    // The raw-file server's enumeration; it stays silent (TimedOut) when it
    // has no raw file.
    Result<int32_t> rawFileCount();
    // From the raw-file server's last enumeration (rawFileCount() first);
    // no such index is Refused with result 4.
    Result<DeviceDescription> rawFileInfo(int32_t index);
    // Enumerates, then describes every raw file.
    Result<std::vector<DeviceDescription>> rawFiles();

    // --- sessions ---------------------------------------------------------
    // Both enumerate first (a server opens only what its last enumeration
    // found) and make the opened device the target. A refused open is not
    // answered: TimedOut.
    Status openCamera(uint32_t memoryMb = kDefaultMemoryMb);
    Status openRawFile(int number);
    Status close();  // the target
    Status nop();

    // --- parameters and settings (of the target) -------------------------
    Result<ParameterValue> getParameter(uint32_t id);
    Result<std::string> getTextParameter(uint32_t id);          // 35, 1016
    Result<std::vector<uint8_t>> getParameterBytes(uint32_t id);  // the value area, its length
    Status setParameter(uint32_t id, uint32_t value);

    // Setting ids by name: "bits" 3, "width" 109, "height" 110.
    static std::optional<uint32_t> settingId(const std::string &name);
    static std::vector<std::string> settingNames();
    Result<uint32_t> getSetting(uint32_t id);
    Result<uint32_t> getSetting(const std::string &name);
    // Acknowledged whatever the camera decided: use applySetting to know.
    Status setSetting(uint32_t id, uint32_t value);
    // Set, refresh, read back: what the camera decided.
    Result<AppliedSetting> applySetting(uint32_t id, uint32_t value);
    Result<AppliedSetting> applySetting(const std::string &name, uint32_t value);
    Result<uint32_t> refreshSettings();  // bytes of one image
    Result<uint32_t> querySetting(uint32_t id, uint32_t selector);
    Status readDefaultSettings();
    Status readCameraSettings();
    Status validateSettings();
    Status readSettingsFromFlash();
    Status writeSettingsToFlash();
    Status reset();

    // --- status -----------------------------------------------------------
    Result<std::array<uint32_t, 6>> status();
    Status setLive(bool on);
    // 64 driver bytes as 16 words; the server says result 2 when the driver fails.
    Result<std::array<uint32_t, 16>> geometry();

    // --- images -----------------------------------------------------------
    // Into `capacity` bytes at `data`, packed rows.
    Result<ImageInfo> read(void *data, size_t capacity, const ReadOptions &options = {});
    // Into the place `destination` names once the image is described.
    Result<ImageInfo> read(const DestinationFor &destination, const ReadOptions &options = {});
    // Into a buffer of its own, allocated once at the image's size.
    Result<Image> readImage(const ReadOptions &options = {});
    // The counters of the last read (also of a failed one), and of the session.
    const TransferCounters &lastReadCounters() const;
    TransferCounters totalCounters() const;

    // --- memory recording and calibration ---------------------------------
    Status startGrab(uint32_t frames, uint32_t triggerPosition = 0);  // frames 0: until full
    Result<uint32_t> stopGrab();                                      // frames recorded
    Result<TriggerIndex> triggerIndex();
    Status calibrate(uint32_t mode);
    Result<CalibrationProgress> calibrationProgress();

    // --- write-to-disk and raw files (camera server) ---------------------
    // Paths lie inside the server's recording volumes; others are Refused (9).
    Status startWriteToDisk(const DiskRecording &recording);
    Status stopWriteToDisk();
    Result<DiskProgress> writeToDiskProgress();
    // Memory frames from .. from + count - 1 (count 0: to the end) as a raw
    // file at `path`; the first `folderChars` characters of the path name the
    // folder that becomes the server's download folder (0: none).
    Status saveRawFile(const std::string &path, uint32_t from = 0, uint32_t count = 0,
                       uint32_t folderChars = 0);

    // --- any sub-command --------------------------------------------------
    // Arguments as u32 from offset 16 (at most kMaxCommandArgs). The answer's result is in
    // the answer: a non-zero one is not an error here.
    Result<CommandAnswer> command(uint32_t subCommand, const std::vector<uint32_t> &args = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The texts the server's window shows for these numbers.
ARVEX_CLIENT_EXPORT std::string modelName(uint32_t modelCode);
ARVEX_CLIENT_EXPORT std::string serialText(uint32_t serialNumber);
ARVEX_CLIENT_EXPORT std::string versionText(uint32_t version);
// Sub-command names: "get-status" (also "GET_STATUS", "CMD_GET_STATUS") to
// 34; the name of a number (empty when the protocol has none); all of them.
ARVEX_CLIENT_EXPORT std::optional<uint32_t> subCommandByName(const std::string &name);
ARVEX_CLIENT_EXPORT std::string subCommandName(uint32_t number);
ARVEX_CLIENT_EXPORT std::vector<std::pair<uint32_t, std::string>> subCommandNames();
// "time-out", "refused", ... for messages.
ARVEX_CLIENT_EXPORT const char *errorKindName(ErrorKind kind);
// What happened between two readings of one session's counters
// (totalCounters() before and after a run of reads).
ARVEX_CLIENT_EXPORT TransferCounters countersSince(const TransferCounters &now,
                                                   const TransferCounters &before);
// The library's version, "1.0.6".
ARVEX_CLIENT_EXPORT const char *version();

}  // namespace arvex

#endif
