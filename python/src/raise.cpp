// Library errors as the Python package's exceptions: arvex.errors chooses
// the class and its attributes, so that they are defined once, in Python.
#include "raise.h"

#include "records.h"

namespace py = pybind11;

namespace arvexpy {

namespace {

const char *kindKey(arvex::ErrorKind kind)
{
    switch (kind) {
    case arvex::ErrorKind::None: return "none";
    case arvex::ErrorKind::TimedOut: return "timed_out";
    case arvex::ErrorKind::Refused: return "refused";
    case arvex::ErrorKind::BadReply: return "bad_reply";
    case arvex::ErrorKind::Network: return "network";
    case arvex::ErrorKind::NotAllowed: return "not_allowed";
    case arvex::ErrorKind::Incomplete: return "incomplete";
    case arvex::ErrorKind::InvalidArgument: return "invalid_argument";
    case arvex::ErrorKind::BufferTooSmall: return "buffer_too_small";
    }
    return "unknown";
}

}  // namespace

void raiseError(const arvex::Error &error)
{
    const py::object make = py::module_::import("arvex.errors").attr("_from_library");
    const py::object exception =
        make(kindKey(error.kind), error.message, error.result, countersDict(error.transfer),
             error.needed);
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

}  // namespace arvexpy
