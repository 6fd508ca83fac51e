// CPU time of another process, for benchmarks that measure a server.
#ifndef ARVEX_BENCH_COMMON_PROCESSCPU_H
#define ARVEX_BENCH_COMMON_PROCESSCPU_H

#include <QtGlobal>

// CPU time of the process's live threads, in seconds, to the nanosecond
// (/proc/PID/task/TID/schedstat). utime and stime come in 10 ms ticks, which
// makes a few seconds of an idle server read as 0.33 % per tick; threads that
// ended are not in here, which is fine for a server whose threads stay.
// -1 when it cannot be read.
double threadCpuSeconds(qint64 pid);

#endif
