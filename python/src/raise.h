// Library errors as the Python package's exceptions (arvex.errors).
#ifndef ARVEX_PYTHON_RAISE_H
#define ARVEX_PYTHON_RAISE_H

#include <arvex/client.h>

#include <pybind11/pybind11.h>

namespace arvexpy {

// Raises the exception that arvex.errors makes for `error` (the GIL held).
[[noreturn]] void raiseError(const arvex::Error &error);

inline void check(const arvex::Status &status)
{
    if (!status)
        raiseError(status.error());
}

template <typename T>
T valueOf(arvex::Result<T> &&result)
{
    if (!result)
        raiseError(result.error());
    return std::move(*result);
}

}  // namespace arvexpy

#endif
