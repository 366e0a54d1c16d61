#pragma once

// A folder whose disk a test can fill, to see what a save does when a write fails half-way.

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace hosttest
{
/** A folder on a small disk of its own: a 1 MiB tmpfs when the tests may mount one (they run as
    root), else a plain folder. fill() makes every later write into it fail: on the tmpfs a filler
    file takes the last free byte (ENOSPC, as on a real full disk); without it the file size limit
    drops to nothing, with SIGXFSZ ignored, so writes fail with EFBIG. Either way creating a file and
    renaming still work, as they do on a full disk. The limit and the mount go with the object. */
class FillableDisk
{
public:
    explicit FillableDisk (std::filesystem::path mountPoint) : folder (std::move (mountPoint))
    {
        std::filesystem::create_directories (folder);
        mounted = ::mount ("vesk-test-disk", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") == 0;
    }

    ~FillableDisk()
    {
        release();
        if (mounted)
            ::umount2 (folder.c_str(), MNT_DETACH);
    }

    FillableDisk (const FillableDisk&) = delete;
    FillableDisk& operator= (const FillableDisk&) = delete;

    void fill()
    {
        if (mounted)
        {
            const auto filler = folder / ".filler";
            const int descriptor = ::open (filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (descriptor < 0)
                throw std::system_error (errno, std::generic_category(), "cannot create the filler file");
            // Big pieces, then single bytes: the last page of the disk is taken too.
            static const std::string piece (64 << 10, 'x');
            for (const std::size_t size : { piece.size(), std::size_t { 1 } })
                while (::write (descriptor, piece.data(), size) == static_cast<ssize_t> (size)) {}
            ::close (descriptor);
            return;
        }

        if (limited)
            return;
        ::getrlimit (RLIMIT_FSIZE, &previousLimit);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit none = previousLimit;
        none.rlim_cur = 0;
        ::setrlimit (RLIMIT_FSIZE, &none);
        limited = true;
    }

    /** Gives the space back (or lifts the limit). */
    void release()
    {
        if (mounted)
        {
            std::error_code ignored;
            std::filesystem::remove (folder / ".filler", ignored);
        }
        if (limited)
        {
            ::setrlimit (RLIMIT_FSIZE, &previousLimit);
            std::signal (SIGXFSZ, previousHandler);
            limited = false;
        }
    }

    const std::filesystem::path folder;

private:
    bool mounted = false;
    bool limited = false;
    rlimit previousLimit {};
    void (*previousHandler) (int) = SIG_DFL;
};
} // namespace hosttest
