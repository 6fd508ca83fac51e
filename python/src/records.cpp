// The client API's records as Python dicts.
#include "records.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace arvexpy {

namespace {

// Maps the library's encoding to the text the Python side reads. Any value outside the three named
// cases, such as an integer cast into the enum, comes out as "unknown" instead of failing.
const char *encodingName(arvex::Encoding encoding)
{
    switch (encoding) {
    case arvex::Encoding::Raw: return "raw";
    case arvex::Encoding::JpegParts: return "jpeg-parts";
    case arvex::Encoding::Jpeg: return "jpeg";
    }
    return "unknown";
}

// An error whose kind is None becomes Python None rather than an empty message. A caller can then
// test the field for truth to learn whether that part of a discovery failed.
py::object errorText(const arvex::Error &error)
{
    if (error.kind == arvex::ErrorKind::None)
        return py::none();
    return py::str(error.message);
}

}  // namespace

// Each transfer counter appears under a snake_case key. The same dict serves as the "counters"
// entry of an image record and as the transfer argument that raiseError passes to arvex.errors.
py::dict countersDict(const arvex::TransferCounters &c)
{
    return py::dict("received"_a = c.received, "missing"_a = c.missing,
                    "resend_requests"_a = c.resendRequests, "resent"_a = c.resent,
                    "duplicates"_a = c.duplicates, "stray"_a = c.stray,
                    "kernel_drops"_a = c.kernelDrops, "in_place"_a = c.inPlace);
}

py::dict imageInfoDict(const arvex::ImageInfo &i)
{
    // The JPEG part sizes are copied one by one into a list and frozen as a tuple. The Python
    // record therefore gets an immutable sequence of plain ints, whatever the count, including
    // none.
    py::list parts;
    for (uint32_t part : i.jpegParts)
        parts.append(part);
    return py::dict("width"_a = i.width, "height"_a = i.height, "bits"_a = i.bits,
                    "channels"_a = i.channels, "bytes_per_sample"_a = i.bytesPerSample,
                    "sample_bits"_a = i.sampleBits, "row_stride"_a = i.rowStride,
                    "bytes"_a = i.bytes, "encoding"_a = encodingName(i.encoding),
                    "jpeg_parts"_a = py::tuple(parts), "send_size"_a = i.sendSize,
                    "segments"_a = i.segments, "resend_rounds"_a = i.resendRounds,
                    "counters"_a = countersDict(i.counters));
}

py::dict identityDict(const arvex::ServerIdentity &s)
{
    // An absent MAC becomes None and a present one a Python int. The text forms come from the
    // identity's own helpers, so they are present either way.
    return py::dict("mac"_a = s.mac ? py::object(py::int_(*s.mac)) : py::object(py::none()),
                    "mac_text"_a = s.macText(), "address"_a = s.addressText(),
                    "mask"_a = s.maskText(), "mtu"_a = s.mtu);
}

py::dict descriptionDict(const arvex::DeviceDescription &d)
{
    py::list words;
    for (uint32_t w : d.words)
        words.append(w);
    return py::dict("model_code"_a = d.modelCode, "model"_a = d.modelName,
                    "serial_number"_a = d.serialNumber, "serial"_a = d.serialText,
                    "microblaze_version"_a = d.microblazeVersionText,
                    "firmware_version"_a = d.firmwareVersionText,
                    "arvex_version"_a = d.arvexVersionText, "text"_a = d.text,
                    "width"_a = d.width, "height"_a = d.height, "bits"_a = d.bits,
                    "frames_per_second"_a = d.framesPerSecond, "frames"_a = d.frames,
                    "first_frame"_a = d.firstFrame, "frame_stride"_a = d.frameStride,
                    "words"_a = py::tuple(words), "server"_a = identityDict(d.server));
}

py::dict discoveryDict(const arvex::Discovery &d)
{
    // Each optional half of a discovery turns into None when absent, and each error into None when
    // its kind is None. The camera and raw-file results can therefore be read independently.
    return py::dict(
        "camera"_a = d.camera ? py::object(descriptionDict(*d.camera)) : py::object(py::none()),
        "camera_error"_a = errorText(d.cameraError),
        "raw_files"_a = d.rawFiles ? py::object(py::int_(*d.rawFiles)) : py::object(py::none()),
        "raw_file_server"_a = d.rawFileServer ? py::object(identityDict(*d.rawFileServer))
                                              : py::object(py::none()),
        "raw_file_error"_a = errorText(d.rawFileError));
}

py::dict answerDict(const arvex::CommandAnswer &a)
{
    // The bytes object is sized by the values buffer itself. value_length is passed on separately
    // as a number, so the two are not tied together here.
    return py::dict("acknowledgement"_a = a.acknowledgement, "result"_a = a.result,
                    "sub_command"_a = a.subCommand, "value_length"_a = a.valueLength,
                    "values"_a = py::bytes(reinterpret_cast<const char *>(a.values.data()),
                                           a.values.size()));
}

}  // namespace arvexpy
