#include "ply_save.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>

#include <wrap/io_trimesh/export_ply.h>

#include "byte_pipe.h"

namespace {

// The mesh as binary PLY, whole, in this process's memory before any file is
// touched. VCGlib's writer checks its stream before closing it but not the
// close, so bytes lost in the final flush would go unnoticed; written into a
// pipe, every byte is taken and counted.
bool Encode(MyMesh &mesh, PipeSink &sink) {
    if (!sink.IsOpen()) return false;
    vcg::tri::io::PlyInfo saveInfo;
    saveInfo.mask = vcg::tri::io::Mask::IOM_VERTCOORD | vcg::tri::io::Mask::IOM_VERTCOLOR |
                    vcg::tri::io::Mask::IOM_VERTNORMAL;
    const bool saved = vcg::tri::io::ExporterPLY<MyMesh>::Save(mesh, sink.Path().c_str(), true, saveInfo) == 0;
    return sink.Finish() && saved;
}

std::string Folder(const std::string &path) { return path.substr(0, path.rfind('/') + 1); }

// The file the output path names: symbolic links are followed to their end,
// where the file need not exist yet (a plain writer creates it there), so a
// link stays a link, dangling or not. False for a loop of links.
bool Resolve(const std::string &path, std::string &file) {
    file = path;
    for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit
        struct stat st;
        if (lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(file.c_str(), &target[0], target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return false;
        target.resize(static_cast<size_t>(n));
        file = target[0] == '/' ? target : Folder(file) + target;
    }
    return false;
}

// The permissions a plain writer gives a new file.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A replaced or rewritten file never carries a setuid or setgid bit on to
// the new content.
mode_t KeptMode(const struct stat &st) { return st.st_mode & 07777 & ~(S_ISUID | S_ISGID); }

// Errors with which the file system refuses a staged file or its renaming,
// but may still let a plain writer write the existing file: a folder that is
// not ours to write or is read-only, a bind-mounted file (EBUSY, EXDEV), a
// sticky folder.
bool InPlaceMayWork(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == EBUSY || error == EXDEV;
}

// The signals that end the program, which must not leave a staged file.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    return set;
}

// Holds the ending signals back for its lifetime.
class SignalsHeld {
public:
    SignalsHeld() {
        const sigset_t ending = EndingSignals();
        sigprocmask(SIG_BLOCK, &ending, &before_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t before_;
};

// The staged file's name, for the signal handler; there is one at a time.
char g_staged[PATH_MAX + 32];
volatile sig_atomic_t g_stagedExists = 0;

void RemoveStagedAndEnd(int sig) {
    if (g_stagedExists) unlink(g_staged);
    // Delivered again once the handler returns, now with its usual effect.
    signal(sig, SIG_DFL);
    raise(sig);
}

// A new file beside the output, created only once the bytes for it are
// ready, and removed again unless Commit renames it over the output. An
// ending signal while it exists removes it before the program ends.
class StagedFile {
public:
    explicit StagedFile(const std::string &target) : target_(target) {
        const std::string name = Folder(target) + ".meshpolish.XXXXXX";
        if (name.size() >= sizeof(g_staged)) {
            error_ = ENAMETOOLONG;
            return;
        }
        SignalsHeld held;
        std::memcpy(g_staged, name.c_str(), name.size() + 1);
        fd_ = mkostemp(g_staged, O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        g_stagedExists = 1;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            // A signal ignored from the start (nohup) stays ignored.
            struct sigaction current;
            sigaction(kEndingSignals[i], nullptr, &current);
            if (current.sa_handler == SIG_DFL) {
                struct sigaction handler = {};
                handler.sa_handler = RemoveStagedAndEnd;
                sigemptyset(&handler.sa_mask);
                installed_[i] = sigaction(kEndingSignals[i], &handler, nullptr) == 0;
            }
        }
    }

    ~StagedFile() {
        if (fd_ >= 0) close(fd_);
        SignalsHeld held;
        if (g_stagedExists) unlink(g_staged);
        g_stagedExists = 0;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            if (installed_[i]) signal(kEndingSignals[i], SIG_DFL);
    }
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    int Fd() const { return fd_; }
    // Why the file could not be created.
    int Error() const { return error_; }

    // Writes the file through to the disk, closes it and renames it over the
    // target; on failure, errno says why.
    bool Commit() {
        bool ok = fsync(fd_) == 0;
        const int closed = close(fd_);
        fd_ = -1;
        if (!ok || closed != 0) return false;
        SignalsHeld held;
        if (rename(g_staged, target_.c_str()) != 0) return false;
        g_stagedExists = 0;
        return true;
    }

private:
    std::string target_;
    int fd_ = -1;
    int error_ = 0;
    bool installed_[std::size(kEndingSignals)] = {};  // our handler, per signal
};

enum class Outcome { kWritten, kFailed, kInPlace };

// Writes the bytes to a staged file and renames it over `path`, with the
// owner, group and permissions of the file it replaces (`existing`, or none).
// kInPlace when the file system refuses this in a way that may still let the
// existing file be written in place, including an owner or group that is not
// ours to give.
Outcome Replace(const std::string &path, const MemoryBytes &bytes, const struct stat *existing) {
    StagedFile staged(path);
    if (staged.Fd() < 0) return existing && InPlaceMayWork(staged.Error()) ? Outcome::kInPlace : Outcome::kFailed;
    if (!WriteAll(staged.Fd(), bytes.Data(), bytes.Size())) return Outcome::kFailed;
    if (existing) {
        struct stat mine;
        if (fstat(staged.Fd(), &mine) != 0) return Outcome::kFailed;
        if ((mine.st_uid != existing->st_uid || mine.st_gid != existing->st_gid) &&
            fchown(staged.Fd(), existing->st_uid, existing->st_gid) != 0)
            return Outcome::kInPlace;
    }
    if (fchmod(staged.Fd(), existing ? KeptMode(*existing) : NewFileMode()) != 0) return Outcome::kFailed;
    if (staged.Commit()) return Outcome::kWritten;
    return existing && InPlaceMayWork(errno) ? Outcome::kInPlace : Outcome::kFailed;
}

// Writes over the regular file open as `fd` (whose state was `st`), keeping
// the file itself: its other names, its mount and its owner. The space for
// the whole output is reserved before the old content is touched, so that a
// full disk leaves it as it was, and the ending signals wait until the new
// content is whole.
bool WriteInPlace(int fd, const MemoryBytes &bytes, const struct stat &st) {
    SignalsHeld held;
    const off_t size = static_cast<off_t>(bytes.Size());
    if (size > 0 && posix_fallocate(fd, 0, size) != 0) {
        // Reserving space past the end may have grown the file.
        if (size > st.st_size) {
            const int undone = ftruncate(fd, st.st_size);
            static_cast<void>(undone);
        }
        return false;
    }
    // The kernel drops these bits itself when anyone but root writes.
    if (KeptMode(st) != (st.st_mode & 07777)) fchmod(fd, KeptMode(st));
    return WriteAll(fd, bytes.Data(), bytes.Size()) && ftruncate(fd, size) == 0 && fsync(fd) == 0;
}

// Writes the output over the existing file `path`, open for writing as `fd`.
bool WriteExisting(const std::string &path, int fd, const MemoryBytes &bytes) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    // A device or FIFO is written as a stream: there is no file to replace.
    if (!S_ISREG(st.st_mode)) return WriteAll(fd, bytes.Data(), bytes.Size());
    // A file with other names is written in place, so that they all see the
    // new content.
    if (st.st_nlink == 1) {
        const Outcome outcome = Replace(path, bytes, &st);
        if (outcome != Outcome::kInPlace) return outcome == Outcome::kWritten;
    }
    return WriteInPlace(fd, bytes, st);
}

bool Save(MyMesh &mesh, const std::string &outFile) {
    PipeSink encoded;
    if (!Encode(mesh, encoded)) return false;
    const MemoryBytes &bytes = encoded.Bytes();

    std::string path;
    if (!Resolve(outFile, path)) return false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno == ENOENT && Replace(path, bytes, nullptr) == Outcome::kWritten;
    if (S_ISDIR(st.st_mode)) return false;
    // What a plain writer could not open for writing is refused and left
    // untouched. A FIFO waits for its reader, as for any writer.
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = WriteExisting(path, fd, bytes);
    return close(fd) == 0 && written;
}

}  // namespace

bool SavePly(MyMesh &mesh, const std::string &path) {
    try {
        return Save(mesh, path);
    } catch (const std::bad_alloc &) {
        return false;
    }
}
