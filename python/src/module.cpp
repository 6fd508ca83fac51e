// The compiled part of the Python package arvex (arvex._arvex): the client
// API's Session, one call per library call, records as dicts. The package's
// Python modules give it its public shape (Camera, RawFile, discover).
#include "pysession.h"
#include "raise.h"
#include "records.h"

#include <pybind11/stl.h>

namespace py = pybind11;
using namespace pybind11::literals;
using arvex::Session;
using arvexpy::PySession;

namespace {

// Drivers write 8-bit text: UTF-8 when it is valid, else Latin-1.
py::str textOf(const std::string &bytes)
{
    // With errors set to nullptr the UTF-8 decode is strict and fails on any invalid sequence
    // instead of replacing it.
    PyObject *text = PyUnicode_DecodeUTF8(bytes.data(), py::ssize_t(bytes.size()), nullptr);
    if (!text) {
        // The pending UTF-8 error is cleared before retrying; Latin-1 maps every byte to a
        // character, so the retry fails only on something like lack of memory.
        PyErr_Clear();
        text = PyUnicode_DecodeLatin1(bytes.data(), py::ssize_t(bytes.size()), nullptr);
    }
    // Any error that remains is already set in Python and is raised as is.
    if (!text)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

// A call that answers with a Status: raised when it failed.
template <typename F>
void statusCall(PySession &p, F &&f)
{
    // The Status returned through blocking is passed to check, which raises when it reports a
    // failure.
    arvexpy::check(p.blocking(std::forward<F>(f)));
}

// A call that answers with a Result: its value, or raised.
template <typename F>
auto resultCall(PySession &p, F &&f)
{
    // valueOf returns the Result's value or raises its error, so each binding below returns a
    // plain value.
    return arvexpy::valueOf(p.blocking(std::forward<F>(f)));
}

template <typename Array>
py::tuple tupleOf(const Array &words)
{
    // Each word becomes a Python int, and the list is frozen into a tuple so callers get an
    // immutable sequence.
    py::list out;
    for (uint32_t w : words)
        out.append(w);
    return py::tuple(out);
}

}  // namespace

PYBIND11_MODULE(_arvex, m)
{
    m.doc() = "The client library of Arvex Remote Control (use the package arvex)";

    // The version is copied into a std::string so Python receives its own str.
    m.def("library_version", [] { return std::string(arvex::version()); },
          "Version of libarvex-client");
    // These three are module-level functions, so they can be called before any Session exists.
    m.def("setting_names", &Session::settingNames, "Setting names the library knows");
    m.def("setting_id", &Session::settingId, "name"_a, "Setting id of a name, or None");
    m.def("model_name", &arvex::modelName, "model_code"_a);

    // The library's defaults and bounds, so that the package states them once.
    const arvex::SessionOptions defaults;
    // A default-constructed SessionOptions supplies the DEFAULT_* values, so they always equal the
    // library's own defaults.
    m.attr("DEFAULT_PORT_BASE") = defaults.portBase;
    m.attr("DEFAULT_TIMEOUT_MS") = defaults.timeoutMs;
    m.attr("DEFAULT_PACKET_SIZE") = defaults.packetSize;
    m.attr("DEFAULT_RESEND_ROUNDS") = defaults.resendRounds;
    m.attr("DEFAULT_RECEIVE_BUFFER_BYTES") = defaults.receiveBufferBytes;
    m.attr("DEFAULT_MEMORY_MB") = arvex::kDefaultMemoryMb;
    m.attr("MAX_TIMEOUT_MS") = arvex::kMaxTimeoutMs;
    m.attr("MIN_PACKET_SIZE") = arvex::kMinPacketSize;
    m.attr("MAX_PACKET_SIZE") = arvex::kMaxPacketSize;
    m.attr("MAX_RESEND_ROUNDS") = arvex::kMaxResendRounds;
    m.attr("MAX_COMMAND_ARGS") = arvex::kMaxCommandArgs;

    // Every method hands a lambda to PySession::blocking, which gives it the underlying Session
    // and returns the lambda's result.
    py::class_<PySession>(m, "Session", "One client session (see arvex.Camera)")
        .def(py::init<>())
        .def(
            "connect",
            [](PySession &p, const std::string &host, uint16_t portBase, int timeoutMs,
               uint32_t packetSize, int rounds, int receiveBuffer, bool loopbackOnly) {
                // No argument has a default here, so each must be passed; the DEFAULT_* constants
                // above are there for the Python side to fill them in.
                arvex::SessionOptions o;
                o.portBase = portBase;
                o.timeoutMs = timeoutMs;
                o.packetSize = packetSize;
                o.resendRounds = rounds;
                o.receiveBufferBytes = receiveBuffer;
                o.loopbackOnly = loopbackOnly;
                // Any failure in connect is raised as a Python exception by statusCall.
                statusCall(p, [&](Session &s) { return s.connect(host, o); });
            },
            "host"_a, "port_base"_a, "timeout_ms"_a, "packet_size"_a, "resend_rounds"_a,
            "receive_buffer_bytes"_a, "loopback_only"_a)
        .def("disconnect", &PySession::disconnect)
        .def("connected", [](PySession &p) { return p.blocking([](Session &s) { return s.connected(); }); })
        .def("server_address",
             [](PySession &p) { return p.blocking([](Session &s) { return s.serverAddress(); }); })
        .def("local_port", [](PySession &p) { return p.blocking([](Session &s) { return s.localPort(); }); })
        .def("receive_buffer",
             [](PySession &p) {
                 return p.blocking([](Session &s) {
                     // The buffer size and the cut flag come back together, which pybind11's stl
                     // support turns into a 2-tuple.
                     return std::make_pair(s.receiveBufferBytes(), s.receiveBufferCut());
                 });
             })
        .def("options",
             [](PySession &p) {
                 const arvex::SessionOptions o =
                     p.blocking([](Session &s) { return s.options(); });
                 // The dict's keys use the same names as connect's arguments, so the result lines
                 // up with a connect call.
                 return py::dict("port_base"_a = o.portBase, "timeout_ms"_a = o.timeoutMs,
                                 "packet_size"_a = o.packetSize, "resend_rounds"_a = o.resendRounds,
                                 "receive_buffer_bytes"_a = o.receiveBufferBytes,
                                 "loopback_only"_a = o.loopbackOnly);
             })
        .def("set_timeout",
             [](PySession &p, int ms) { statusCall(p, [&](Session &s) { return s.setTimeout(ms); }); })
        .def("set_packet_size",
             [](PySession &p, uint32_t bytes) {
                 statusCall(p, [&](Session &s) { return s.setPacketSize(bytes); });
             })
        .def("set_resend_rounds",
             [](PySession &p, int rounds) {
                 statusCall(p, [&](Session &s) { return s.setResendRounds(rounds); });
             })
        .def("set_target",
             [](PySession &p, bool rawFile, int number) {
                 // setTarget returns nothing, so the lambda returns 0 to give blocking a value;
                 // that value is discarded.
                 p.blocking([&](Session &s) {
                     // With rawFile false the camera is the target and `number` is not used.
                     s.setTarget(rawFile ? arvex::Target::raw(number) : arvex::Target::camera());
                     return 0;
                 });
             })

        // Discovery.
        .def("discover",
             [](PySession &p) {
                 // The library's discovery result is converted into a dict by discoveryDict.
                 return arvexpy::discoveryDict(resultCall(p, [](Session &s) { return s.discover(); }));
             })
        .def("describe_camera",
             [](PySession &p) {
                 return arvexpy::descriptionDict(
                     resultCall(p, [](Session &s) { return s.describeCamera(); }));
             })
        .def("raw_file_count",
             [](PySession &p) { return resultCall(p, [](Session &s) { return s.rawFileCount(); }); })
        .def("raw_file_info",
             [](PySession &p, int32_t index) {
                 return arvexpy::descriptionDict(
                     resultCall(p, [&](Session &s) { return s.rawFileInfo(index); }));
             })
        .def("raw_files",
             [](PySession &p) {
                 py::list out;
                 // Each raw file description becomes its own dict in the returned list.
                 for (const auto &d : resultCall(p, [](Session &s) { return s.rawFiles(); }))
                     out.append(arvexpy::descriptionDict(d));
                 return out;
             })

        // Sessions.
        .def("open_camera",
             [](PySession &p, uint32_t mb) {
                 statusCall(p, [&](Session &s) { return s.openCamera(mb); });
             })
        .def("open_raw_file",
             [](PySession &p, int number) {
                 statusCall(p, [&](Session &s) { return s.openRawFile(number); });
             })
        .def("close", [](PySession &p) { statusCall(p, [](Session &s) { return s.close(); }); })
        .def("nop", [](PySession &p) { statusCall(p, [](Session &s) { return s.nop(); }); })

        // Parameters and settings.
        .def("get_parameter",
             [](PySession &p, uint32_t id) {
                 // The two parts of the answer are returned as a Python 2-tuple (first, second).
                 const auto v = resultCall(p, [&](Session &s) { return s.getParameter(id); });
                 return std::make_pair(v.first, v.second);
             })
        .def("get_text_parameter",
             [](PySession &p, uint32_t id) {
                 // Parameter text goes through textOf, so bytes that are not valid UTF-8 come back
                 // as Latin-1 rather than raising.
                 return textOf(resultCall(p, [&](Session &s) { return s.getTextParameter(id); }));
             })
        .def("get_parameter_bytes",
             [](PySession &p, uint32_t id) {
                 const auto v = resultCall(p, [&](Session &s) { return s.getParameterBytes(id); });
                 // The raw parameter bytes are copied into a new Python bytes object.
                 return py::bytes(reinterpret_cast<const char *>(v.data()), v.size());
             })
        .def("set_parameter",
             [](PySession &p, uint32_t id, uint32_t value) {
                 statusCall(p, [&](Session &s) { return s.setParameter(id, value); });
             })
        .def("get_setting",
             [](PySession &p, uint32_t id) {
                 return resultCall(p, [&](Session &s) { return s.getSetting(id); });
             })
        .def("set_setting",
             [](PySession &p, uint32_t id, uint32_t value) {
                 statusCall(p, [&](Session &s) { return s.setSetting(id, value); });
             })
        .def("apply_setting",
             [](PySession &p, uint32_t id, uint32_t value) {
                 const auto a = resultCall(p, [&](Session &s) { return s.applySetting(id, value); });
                 // The applied setting comes back as a dict: the id, the value asked for, the
                 // value in effect and the resulting image size.
                 return py::dict("id"_a = a.id, "requested"_a = a.requested, "value"_a = a.value,
                                 "image_bytes"_a = a.imageBytes);
             })
        .def("refresh_settings",
             [](PySession &p) { return resultCall(p, [](Session &s) { return s.refreshSettings(); }); })
        .def("query_setting",
             [](PySession &p, uint32_t id, uint32_t selector) {
                 return resultCall(p, [&](Session &s) { return s.querySetting(id, selector); });
             })
        .def("read_default_settings",
             [](PySession &p) { statusCall(p, [](Session &s) { return s.readDefaultSettings(); }); })
        .def("read_camera_settings",
             [](PySession &p) { statusCall(p, [](Session &s) { return s.readCameraSettings(); }); })
        .def("validate_settings",
             [](PySession &p) { statusCall(p, [](Session &s) { return s.validateSettings(); }); })
        .def("read_settings_from_flash",
             [](PySession &p) { statusCall(p, [](Session &s) { return s.readSettingsFromFlash(); }); })
        .def("write_settings_to_flash",
             [](PySession &p) { statusCall(p, [](Session &s) { return s.writeSettingsToFlash(); }); })
        .def("reset", [](PySession &p) { statusCall(p, [](Session &s) { return s.reset(); }); })

        // Status.
        .def("status",
             [](PySession &p) { return tupleOf(resultCall(p, [](Session &s) { return s.status(); })); })
        .def("set_live",
             [](PySession &p, bool on) { statusCall(p, [&](Session &s) { return s.setLive(on); }); })
        .def("geometry",
             [](PySession &p) { return tupleOf(resultCall(p, [](Session &s) { return s.geometry(); })); })

        // Images.
        .def("read", &PySession::read, "out"_a, "source"_a, "index"_a, "progress"_a)
        .def("last_image", &PySession::lastImage)
        .def("last_read_counters",
             [](PySession &p) {
                 return arvexpy::countersDict(
                     p.blocking([](Session &s) { return s.lastReadCounters(); }));
             })
        .def("total_counters",
             [](PySession &p) {
                 return arvexpy::countersDict(p.blocking([](Session &s) { return s.totalCounters(); }));
             })

        // Memory recording and calibration.
        .def("start_grab",
             [](PySession &p, uint32_t frames, uint32_t trigger) {
                 statusCall(p, [&](Session &s) { return s.startGrab(frames, trigger); });
             })
        .def("stop_grab",
             [](PySession &p) { return resultCall(p, [](Session &s) { return s.stopGrab(); }); })
        .def("trigger_index",
             [](PySession &p) {
                 // The trigger answer is unpacked into a dict with one key per field.
                 const auto t = resultCall(p, [](Session &s) { return s.triggerIndex(); });
                 return py::dict("frames_recorded"_a = t.framesRecorded,
                                 "trigger_position"_a = t.triggerPosition,
                                 "trigger_frame"_a = t.triggerFrame,
                                 "trigger_time_ms"_a = t.triggerTimeMs);
             })
        .def("calibrate",
             [](PySession &p, uint32_t mode) {
                 statusCall(p, [&](Session &s) { return s.calibrate(mode); });
             })
        .def("calibration_progress",
             [](PySession &p) {
                 const auto c = resultCall(p, [](Session &s) { return s.calibrationProgress(); });
                 // Calibration progress: steps done, total steps and whether calibration has
                 // finished.
                 return py::dict("done"_a = c.done, "total"_a = c.total, "complete"_a = c.complete);
             })

        // Write-to-disk and raw files.
        .def("start_write_to_disk",
             [](PySession &p, const std::string &folder, const std::string &volumes,
                uint32_t options, uint32_t passThrough) {
                 // The argument order matches DiskRecording's field order: folder, volumes,
                 // options, passThrough.
                 const arvex::DiskRecording r{folder, volumes, options, passThrough};
                 statusCall(p, [&](Session &s) { return s.startWriteToDisk(r); });
             })
        .def("stop_write_to_disk",
             [](PySession &p) { statusCall(p, [](Session &s) { return s.stopWriteToDisk(); }); })
        .def("write_to_disk_progress",
             [](PySession &p) {
                 // Only the answer's words are returned, as a tuple of ints.
                 return tupleOf(
                     resultCall(p, [](Session &s) { return s.writeToDiskProgress(); }).words);
             })
        .def("save_raw_file",
             [](PySession &p, const std::string &path, uint32_t from, uint32_t count,
                uint32_t folderChars) {
                 // path, the first frame, the frame count and folderChars are passed to the
                 // library unchanged.
                 statusCall(p, [&](Session &s) { return s.saveRawFile(path, from, count, folderChars); });
             })

        // Any sub-command.
        .def("command", [](PySession &p, uint32_t subCommand, const std::vector<uint32_t> &args) {
            // The Python argument list reaches here as a std::vector<uint32_t> through pybind11's
            // stl support, and the answer comes back as a dict from answerDict.
            return arvexpy::answerDict(
                resultCall(p, [&](Session &s) { return s.command(subCommand, args); }));
        });
}
