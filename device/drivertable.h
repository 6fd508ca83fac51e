// The driver operations as a table keyed by ordinal, filled by a simulator
// object or from a shared library. Only device/ knows this table.
#ifndef ARVEX_DEVICE_DRIVERTABLE_H
#define ARVEX_DEVICE_DRIVERTABLE_H

#include "arvexdriver.h"
#include "driveroperation.h"

#include <QString>

// One slot per operation of ARVEX_DRIVER_OPERATIONS, named as the operation.
struct DriverTable {
#define ARVEX_TABLE_SLOT(ordinal, name, type) DriverOperation<type> name;
    ARVEX_DRIVER_OPERATIONS(ARVEX_TABLE_SLOT)
#undef ARVEX_TABLE_SLOT
};

// Fills every slot from `lookup`. On a missing operation returns false and
// names every missing one in `error`; the table is then left untouched.
bool fillDriverTable(ArvexDriverOperationLookup lookup, DriverTable *table, QString *error);

// Loads a driver library with QLibrary and fills the table from its lookup
// function. The library stays loaded for the life of the process.
bool loadDriverLibrary(const QString &path, DriverTable *table, QString *error);

// The process's default simulated camera driver (device/sim/simdriver.h
// makes more, each with its own state).
const DriverTable &simulatedDriverTable();

// The driver every CameraDevice and monitor uses: the simulator unless
// setActiveDriver() chose another. Set it before any server starts.
const DriverTable &activeDriver();
void setActiveDriver(const DriverTable &table);

#endif
