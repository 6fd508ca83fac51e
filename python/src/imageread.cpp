// Reading one image into a numpy array: the caller's (checked before the
// read, matched against the image once the server has described it) or one
// allocated once at the image's size. Pixels land without the GIL.
#include "pysession.h"

#include "raise.h"
#include "records.h"

#include <pybind11/numpy.h>

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace py = pybind11;

namespace arvexpy {

namespace {

// The host byte order decides which explicit numpy byte-order character counts as native in
// checkedOut.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// What the read needs of the caller's array, copied while the GIL is held.
struct OutArray {
    void *data = nullptr;
    size_t bytes = 0;
    std::vector<py::ssize_t> shape;
    size_t itemSize = 0;
};

// Renders the shape like a Python tuple plus a dtype name, e.g. "(480, 640, 3) uint16"; a
// one-element shape gets the trailing comma, and any item size other than 1 is named uint16.
std::string shapeText(const std::vector<py::ssize_t> &shape, size_t itemSize)
{
    std::string text = "(";
    for (size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + (shape.size() == 1 ? ",)" : ")") + (itemSize == 1 ? " uint8" : " uint16");
}

// Three channels give (height, width, 3); any other channel count gives a two-dimensional (height,
// width) shape.
std::vector<py::ssize_t> shapeOf(const arvex::ImageInfo &info)
{
    if (info.channels == 3)
        return {py::ssize_t(info.height), py::ssize_t(info.width), 3};
    return {py::ssize_t(info.height), py::ssize_t(info.width)};
}

OutArray checkedOut(const py::object &out)
{
    if (!py::isinstance<py::array>(out))
        throw py::type_error("out must be a numpy.ndarray, not " +
                             std::string(py::str(out.get_type().attr("__name__"))));
    auto array = py::reinterpret_borrow<py::array>(out);
    const py::dtype type = array.dtype();
    const char order = type.byteorder();
    // '=' is native, '|' is what one-byte types report, and an explicit '<' or '>' passes only
    // when it matches the host.
    const bool native = order == '=' || order == '|' || order == (kLittleEndian ? '<' : '>');
    if (type.kind() != 'u' || (type.itemsize() != 1 && type.itemsize() != 2) || !native)
        throw py::value_error("out must have dtype uint8 or uint16 (native byte order), not " +
                              std::string(py::str(py::object(type))));
    // A third axis is accepted only with exactly 3 entries, matching what shapeOf gives for three
    // channels.
    if (!(array.ndim() == 2 || (array.ndim() == 3 && array.shape(2) == 3)))
        throw py::value_error("out must have shape (height, width) or (height, width, 3), not " +
                              std::string(py::str(out.attr("shape"))));
    if (!(array.flags() & py::array::c_style))
        throw py::value_error("out must be C-contiguous");
    if (!array.writeable())
        throw py::value_error("out is read-only");
    // Everything the destination callback needs is copied here while the GIL is held, since that
    // callback runs without the GIL and cannot touch Python objects.
    OutArray o;
    o.data = array.mutable_data();
    o.bytes = size_t(array.nbytes());
    o.shape.assign(array.shape(), array.shape() + array.ndim());
    o.itemSize = size_t(type.itemsize());
    return o;
}

// The progress callback, called by the library without the GIL. A Python
// exception in it is kept and raised once the read is over: it must not
// unwind through the library.
class ProgressRelay
{
public:
    explicit ProgressRelay(const py::object &callback) : callback(callback) {}
    void operator()(uint32_t received, uint32_t total)
    {
        py::gil_scoped_acquire gil;
        // After the first failure, later progress calls return at once, so only the first
        // exception is kept and raised.
        if (failure)
            return;
        try {
            callback(received, total);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    void rethrow() const
    {
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    // Holds a reference, not a copy: the relay lives inside read, so the callback object passed to
    // read outlives it.
    const py::object &callback;
    std::exception_ptr failure;
};

}  // namespace

// The array and the callback are checked before anything is sent, so a bad argument raises without
// starting a read. The image is then placed through the destination callback below.
py::object PySession::read(const py::object &out, uint32_t source, uint32_t index,
                           const py::object &progress)
{
    std::optional<OutArray> target;
    if (!out.is_none())
        target = checkedOut(out);
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress must be callable");

    // Filled by the destination callback, without the GIL.
    std::unique_ptr<uint8_t[]> owned;
    bool mismatch = false;
    bool noMemory = false;
    arvex::ImageInfo described;
    const arvex::DestinationFor destination = [&](const arvex::ImageInfo &info) {
        described = info;
        if (target) {
            // Shape, item size and total bytes must all match. Example: out (480, 640) uint8
            // against a 480 x 640 16-bit image fails on item size 1 versus 2, and the read ends
            // with the message below.
            if (shapeOf(info) != target->shape || info.bytesPerSample != target->itemSize ||
                info.bytes != target->bytes) {
                mismatch = true;
                return arvex::Destination();
            }
            return arvex::Destination{target->data, target->bytes, 0};
        }
        // At least one byte is allocated, so a zero-byte image still gets a non-null buffer to
        // hand to the library and later to numpy.
        owned.reset(new (std::nothrow) uint8_t[info.bytes ? info.bytes : 1]);
        if (!owned) {
            noMemory = true;
            return arvex::Destination();
        }
        return arvex::Destination{owned.get(), info.bytes, 0};
    };

    ProgressRelay relay(progress);
    arvex::ReadOptions options;
    options.source = arvex::ImageSource(source);
    options.index = index;
    if (!progress.is_none())
        options.progress = [&relay](uint32_t received, uint32_t total) { relay(received, total); };

    // `last` is updated only when the read succeeds, so lastImage keeps describing the last image
    // that was read in full.
    auto image = blocking([&](arvex::Session &s) {
        auto result = s.read(destination, options);
        if (result)
            last = *result;
        return result;
    });
    // An exception from the progress callback is raised before any read error, so the caller sees
    // their own exception first.
    relay.rethrow();
    if (!image) {
        // An empty Destination only makes the read fail; the flags set in the callback tell which
        // cause to report instead of the library's error.
        if (mismatch)
            throw py::value_error("out is " + shapeText(target->shape, target->itemSize) +
                                  ", the image is " + shapeText(shapeOf(described),
                                                                described.bytesPerSample) +
                                  " (" + std::to_string(described.bits) + " bits)");
        if (noMemory)
            throw std::bad_alloc();
        raiseError(image.error());
    }
    if (target)
        return out;
    const py::dtype type = image->bytesPerSample == 1 ? py::dtype::of<uint8_t>()
                                                      : py::dtype::of<uint16_t>();
    // The capsule takes over deleting the buffer once numpy frees the array; release() stops the
    // unique_ptr from freeing it as well.
    py::capsule owner(owned.get(), [](void *p) { delete[] static_cast<uint8_t *>(p); });
    auto *pixels = owned.release();
    // Empty strides make numpy use C-contiguous strides for the shape and item size.
    return py::array(type, shapeOf(*image), {}, pixels, owner);
}

py::object PySession::lastImage()
{
    // `last` is read through blocking, the same path that read uses to update it.
    const auto info = blocking([this](arvex::Session &) { return last; });
    if (!info)
        return py::none();
    return imageInfoDict(*info);
}

}  // namespace arvexpy
