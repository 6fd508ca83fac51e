// The names and version that arvex-remote reports, in every start-up path.
#ifndef ARVEX_APP_PROGRAMINFO_H
#define ARVEX_APP_PROGRAMINFO_H

#include <QCoreApplication>
#include <QString>

constexpr char kOrganizationName[] = "Korvane";
constexpr char kApplicationName[] = "Arvex Remote Control";
constexpr char kApplicationVersion[] = "1.00.06";

// QCoreApplication's organisation, application name and version.
inline void setProgramNames()
{
    QCoreApplication::setOrganizationName(QLatin1String(kOrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(kApplicationName));
    QCoreApplication::setApplicationVersion(QLatin1String(kApplicationVersion));
}

#endif
