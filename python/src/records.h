// The client API's records as Python dicts; arvex.records turns them into
// the package's data classes.
#ifndef ARVEX_PYTHON_RECORDS_H
#define ARVEX_PYTHON_RECORDS_H

#include <arvex/client.h>

#include <pybind11/pybind11.h>

namespace arvexpy {

pybind11::dict countersDict(const arvex::TransferCounters &counters);
pybind11::dict imageInfoDict(const arvex::ImageInfo &info);
pybind11::dict descriptionDict(const arvex::DeviceDescription &description);
pybind11::dict identityDict(const arvex::ServerIdentity &identity);
pybind11::dict discoveryDict(const arvex::Discovery &discovery);
pybind11::dict answerDict(const arvex::CommandAnswer &answer);

}  // namespace arvexpy

#endif
