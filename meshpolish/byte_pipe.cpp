#include "byte_pipe.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A pipe with the largest buffer an unprivileged process may ask for by
// default, so that the two ends take turns less often; where the system
// allows less, the smaller buffer only costs time.
bool LargePipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    fcntl(ends[0], F_SETPIPE_SZ, 1 << 20);
    return true;
}

// Starts `work` on `helper` with every signal blocked, so that signals reach
// the main thread, and a write to a pipe nobody reads any more fails with
// EPIPE on the helper instead of ending the process. False when no thread
// can be started.
template <typename Work>
bool StartWithoutSignals(std::thread &helper, Work work) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        helper = std::thread(work);
    } catch (const std::system_error &) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

}  // namespace

bool WriteAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

PipeFeed::PipeFeed(const char *data, size_t size) {
    int ends[2];
    if (!LargePipe(ends)) return;
    const int writeEnd = ends[1];
    const bool started = StartWithoutSignals(feeder_, [=] {
        WriteAll(writeEnd, data, size);
        close(writeEnd);
    });
    if (started) {
        readEnd_ = ends[0];
    } else {
        close(ends[0]);
        close(writeEnd);
    }
}

PipeFeed::~PipeFeed() {
    // With the last read end gone, a feeder still writing gets EPIPE.
    if (readEnd_ >= 0) close(readEnd_);
    if (feeder_.joinable()) feeder_.join();
}

std::string PipeFeed::Path() const { return ProcPath(readEnd_); }

PipeSink::PipeSink() {
    int ends[2];
    if (!LargePipe(ends)) return;
    const int readEnd = ends[0];
    const bool started = StartWithoutSignals(collector_, [this, readEnd] {
        complete_ = bytes_.ReadRest(readEnd);
        // Bytes that cannot be kept are still taken, so that the writer
        // never meets a pipe without a reader.
        char scrap[1 << 16];
        for (ssize_t n = 1; !complete_ && n != 0;) {
            n = read(readEnd, scrap, sizeof(scrap));
            if (n < 0 && errno != EINTR) break;
        }
        close(readEnd);
    });
    if (started) {
        writeEnd_ = ends[1];
    } else {
        close(readEnd);
        close(ends[1]);
    }
}

PipeSink::~PipeSink() { Finish(); }

std::string PipeSink::Path() const { return ProcPath(writeEnd_); }

bool PipeSink::Finish() {
    // The collector reads until the last write end, this one, is closed.
    if (writeEnd_ >= 0) close(writeEnd_);
    writeEnd_ = -1;
    if (collector_.joinable()) collector_.join();
    return complete_;
}
