// One arvex::Session for Python: every call waits for the network with the
// GIL released, and Python threads that share the object take turns.
#ifndef ARVEX_PYTHON_PYSESSION_H
#define ARVEX_PYTHON_PYSESSION_H

#include <arvex/client.h>

#include <pybind11/pybind11.h>

#include <mutex>
#include <optional>
#include <utility>

namespace arvexpy {

class PySession
{
public:
    // Runs f(session) without the GIL, holding the session's mutex. The GIL
    // is released first: a thread waiting for the mutex must not hold it.
    template <typename F>
    auto blocking(F &&f)
    {
        pybind11::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(mutex);
        return f(session);
    }

    // Forgets the socket: the session is as new.
    void disconnect()
    {
        blocking([](arvex::Session &s) {
            s = arvex::Session();
            return 0;
        });
    }

    // One image into `out` (a numpy array) or into an array of its own.
    pybind11::object read(const pybind11::object &out, uint32_t source, uint32_t index,
                          const pybind11::object &progress);
    // The description of the last image read, or None.
    pybind11::object lastImage();

private:
    arvex::Session session;
    std::mutex mutex;  // guards session and last
    std::optional<arvex::ImageInfo> last;
};

}  // namespace arvexpy

#endif
