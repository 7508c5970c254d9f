#include "common/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The temporary file's name, and a pointer to it while the file is not in
// place, read by the signal handler (which can neither allocate nor free).
std::string temporary_name;
std::atomic<const char*> temporary_path{nullptr};
std::string target_path;
FILE* output = nullptr;

// Interruptions, a file-size limit, and crashes (their report still follows).
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void remove_and_resend(int signal_number)
{
    discard_output_file();
    // The handler was reset on entry (SA_RESETHAND): the signal, sent again,
    // ends the process as it would have without vesk's handler.
    raise(signal_number);
}

void install_cleanup_handlers()
{
    for (const int s : cleanup_signals) {
        // Only over the default action: an ignored signal (nohup) stays
        // ignored, and a handler of the runtime (a sanitizer's) stays in place.
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = remove_and_resend;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

mode_t creation_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// "<dir>/.<base>.vesk-XXXXXX" beside `target`.
std::string temporary_pattern(const std::string& target)
{
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + "." + base + ".vesk-XXXXXX";
}

}  // namespace

FILE* open_output_file(const char* name)
{
    struct stat link {}, file {};
    const bool exists = lstat(name, &link) == 0;
    const bool reached = exists && stat(name, &file) == 0;
    if ((exists && !reached) || (reached && !S_ISREG(file.st_mode))) {
        output = fopen(name, "w");
        return output;
    }
    // A file that could not be opened for writing is not replaced either.
    if (reached && access(name, W_OK) != 0)
        return nullptr;
    target_path = name;
    mode_t mode = creation_mode();
    if (reached) {
        // A link is followed, as writing through it would: the file it names
        // is replaced, with that file's permissions.
        if (S_ISLNK(link.st_mode)) {
            char* resolved = realpath(name, nullptr);
            if (resolved == nullptr)
                return nullptr;
            target_path = resolved;
            free(resolved);
        }
        mode = file.st_mode & 07777;
    }
    temporary_name = temporary_pattern(target_path);
    const int fd = mkstemp(temporary_name.data());
    if (fd < 0)
        return nullptr;
    temporary_path.store(temporary_name.c_str());
    install_cleanup_handlers();
    output = fdopen(fd, "w");
    if (output == nullptr || fchmod(fd, mode) != 0) {
        const int error = errno;
        discard_output_file();
        if (output == nullptr)
            close(fd);
        errno = error;
        return nullptr;
    }
    return output;
}

bool close_output_file(FILE* out)
{
    if (fflush(out) != 0 || ferror(out))
        return false;
    if (out != output)
        return true;
    output = nullptr;
    const char* temporary = temporary_path.load();
    if (temporary == nullptr)
        return fclose(out) == 0;
    if (fsync(fileno(out)) != 0 || fclose(out) != 0)
        return false;
    if (rename(temporary, target_path.c_str()) != 0)
        return false;
    // After the rename: a signal in between only unlinks a name now gone.
    temporary_path.store(nullptr);
    return true;
}

void discard_output_file()
{
    if (const char* temporary = temporary_path.exchange(nullptr))
        unlink(temporary);
}
