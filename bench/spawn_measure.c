/* Runs a program and reports its wall time and peak resident memory:
     spawn_measure PROGRAM [ARGUMENT...]
   The child inherits the streams, the environment and the directory; the
   report "<seconds> <peak KiB> <wait status>\n" goes to descriptor 3.
   A child's peak counts the memory of the process it was forked from until
   it execs, so the benchmark forks its programs from this small process
   rather than from its own large one. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kReportFd = 3 };

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        close(kReportFd);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {0};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return 1;
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    return dprintf(kReportFd, "%.9f %ld %d\n", seconds, usage.ru_maxrss, status) > 0 ? 0 : 1;
}
