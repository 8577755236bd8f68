// An fsync() that first says so on standard error and then waits. Preloaded
// into meshpolish, it holds the save at the moment the output is written
// through to the disk, so that a test can send a signal exactly then.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern "C" int fsync(int fd) {
    static const char kNote[] = "fsync\n";
    const ssize_t told = write(2, kNote, sizeof(kNote) - 1);
    static_cast<void>(told);
    struct timespec wait = {2, 0};
    nanosleep(&wait, nullptr);
    return static_cast<int>(syscall(SYS_fsync, fd));
}
