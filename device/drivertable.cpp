// Filling the driver table from a lookup function or a shared library, and
// the table every server uses.
#include "drivertable.h"

#include <QLibrary>
#include <QStringList>

#include <mutex>

namespace {

// The table in use; written before servers start, read everywhere after.
std::mutex activeMutex;  // guards activeTable and activeSet
DriverTable activeTable;
bool activeSet = false;

}  // namespace

bool fillDriverTable(ArvexDriverOperationLookup lookup, DriverTable *table, QString *error)
{
    DriverTable filled;
    QStringList missing;
#define ARVEX_FILL(ordinal, name, type)                                                      \
    if (void *op = lookup(ordinal))                                                          \
        filled.name = reinterpret_cast<type>(op);                                            \
    else                                                                                     \
        missing << QStringLiteral("%1 (ordinal %2)").arg(QLatin1String(#name)).arg(ordinal);
    ARVEX_DRIVER_OPERATIONS(ARVEX_FILL)
#undef ARVEX_FILL
    if (!missing.isEmpty()) {
        if (error)
            *error = QStringLiteral("driver is missing operation%1: %2")
                         .arg(missing.size() > 1 ? "s" : "", missing.join(QStringLiteral(", ")));
        return false;
    }
    *table = filled;
    return true;
}

bool loadDriverLibrary(const QString &path, DriverTable *table, QString *error)
{
    // The QLibrary object may go: without unload() the library stays loaded
    // for the life of the process, and the table points into it.
    QLibrary library(path);
    if (!library.load()) {
        if (error)
            *error = QStringLiteral("cannot load driver library %1: %2").arg(path, library.errorString());
        return false;
    }
    auto lookup = reinterpret_cast<ArvexDriverOperationLookup>(
        library.resolve(ARVEX_DRIVER_LOOKUP_SYMBOL));
    if (!lookup) {
        if (error)
            *error = QStringLiteral("driver library %1 does not export %2")
                         .arg(path, QLatin1String(ARVEX_DRIVER_LOOKUP_SYMBOL));
        library.unload();
        return false;
    }
    QString missing;
    if (!fillDriverTable(lookup, table, &missing)) {
        if (error)
            *error = QStringLiteral("driver library %1: %2").arg(path, missing);
        library.unload();
        return false;
    }
    return true;
}

const DriverTable &activeDriver()
{
    std::lock_guard<std::mutex> lock(activeMutex);
    if (!activeSet) {
        activeTable = simulatedDriverTable();
        activeSet = true;
    }
    return activeTable;
}

void setActiveDriver(const DriverTable &table)
{
    std::lock_guard<std::mutex> lock(activeMutex);
    activeTable = table;
    activeSet = true;
}
