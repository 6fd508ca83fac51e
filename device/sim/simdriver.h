// The simulated camera driver: one object per simulated driver, each with
// its own cameras, options, handles and threads, and the driver table bound
// to it. docs/simulator.md describes the device it models.
#ifndef ARVEX_DEVICE_SIM_SIMDRIVER_H
#define ARVEX_DEVICE_SIM_SIMDRIVER_H

#include "drivertable.h"

#include <memory>

namespace sim {
class Driver;
}

class SimulatedDriver
{
public:
    SimulatedDriver();
    // Stops every thread of this driver; no callback runs afterwards.
    ~SimulatedDriver();

    SimulatedDriver(const SimulatedDriver &) = delete;
    SimulatedDriver &operator=(const SimulatedDriver &) = delete;

    // Valid while this object lives; copies of it too.
    const DriverTable &table() const { return operations; }

private:
    std::unique_ptr<sim::Driver> model;
    DriverTable operations;
};

#endif
