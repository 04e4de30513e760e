// A disk that stops answering, for the tests of the program's end. Preloaded
// into the built program (LD_PRELOAD), it makes fsync and fdatasync of a
// temporary file of the catalogue cache (named data.dat. and random letters)
// wait for good, as on a network disk that hangs: the job that writes the
// cache never returns, and the catalogue load that waits for it never ends.
// Every other file (the settings among them) syncs as usual.
//
// When QV_STALLED_DISK_NOTICE names a file, a line is written into it as
// soon as a sync starts to wait, so that a test knows the job hangs.
#include <cerrno>
#include <cstdio>
#include <string_view>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Whether fd is open on a temporary file of the catalogue cache.
bool isCacheTemporary(int fd)
{
    char link[64];
    char path[4096];
    const int saved = errno;
    const int length = std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t size = length > 0 ? ::readlink(link, path, sizeof path - 1) : -1;
    errno = saved;
    if (size <= 0)
        return false;
    const std::string_view name(path, size_t(size));
    const size_t slash = name.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return base.starts_with("data.dat.");
}

[[noreturn]] void stall()
{
    if (const char *notice = ::getenv("QV_STALLED_DISK_NOTICE"); notice && *notice) {
        const int fd = ::open(notice, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const char line[] = "stalled\n";
            [[maybe_unused]] const ssize_t written = ::write(fd, line, sizeof line - 1);
            ::close(fd);
        }
    }
    // A signal handler may run on this thread; the wait goes on after it.
    for (;;)
        ::pause();
}

template<typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd)
{
    if (isCacheTemporary(fd))
        stall();
    static const auto real = next<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    if (isCacheTemporary(fd))
        stall();
    static const auto real = next<int (*)(int)>("fdatasync");
    return real(fd);
}
