#pragma once
// For the POSIX file operations alone: an owner of one file descriptor, and
// the look-up of a path under the folders of a FolderScope.

#include <QByteArray>

#include <unistd.h>

namespace verdaks::fileio {

// Owns one descriptor and closes it when it goes: no path of an operation
// can forget a close.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o)
            reset(o.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes now, for the operations whose close can fail (a write): 0 or
    // the errno of the close.
    int close() {
        const int fd = release();
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int fd_ = -1;
};

// Opens path (its bytes) with flags (and mode, for a new file). Where the
// path lies under a folder of the current FolderScope, the folders on its
// way are reached from that folder's open handle, each opened without
// following a link: a folder replaced by a link is refused (kFolderLink),
// never entered. Elsewhere the path is opened as it is. On failure the
// descriptor is empty and error says why (an errno or one of fileio.h's
// codes).
Fd openBeneath(const QByteArray& path, int flags, unsigned mode, int* error);

}  // namespace verdaks::fileio
