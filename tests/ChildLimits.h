// Bounds for a child process that a test forks to run something that might
// block or read without end: an alarm ends it, and a limit on its data keeps
// it from filling the machine's memory, so that the test fails instead of
// hanging or taking the machine down.
#pragma once

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace childlimits {

// Call in the child: it ends by SIGALRM after seconds, and may take at most
// extraMb more memory than it holds already (a sanitizer's shadow memory
// counts as data too).
inline void limit(unsigned seconds, long extraMb)
{
    ::alarm(seconds);
    long dataKb = 0;
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmData: %ld kB", &dataKb) == 1)
                break;
        std::fclose(status);
    }
    rlimit data{};
    data.rlim_cur = data.rlim_max = rlim_t(dataKb + extraMb * 1024) * 1024;
    ::setrlimit(RLIMIT_DATA, &data);
}

} // namespace childlimits
