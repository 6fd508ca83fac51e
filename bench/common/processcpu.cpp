// Reading a process's CPU time from /proc.
#include "processcpu.h"

#include <QDir>
#include <QFile>

// -1 when the task directory lists nothing, or when any thread's schedstat cannot be opened, as
// for a thread that ended between listing and opening.
double threadCpuSeconds(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return -1;
    double nanoseconds = 0;
    for (const QString &id : ids) {
        QFile schedstat(tasks.filePath(id + QStringLiteral("/schedstat")));
        if (!schedstat.open(QIODevice::ReadOnly))
            return -1;
        // The first space-separated field; an empty file adds 0.
        nanoseconds += schedstat.readAll().split(' ').value(0).toDouble();
    }
    return nanoseconds / 1e9;
}
