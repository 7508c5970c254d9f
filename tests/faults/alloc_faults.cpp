// LD_PRELOAD library that makes memory allocations fail, to show that vesk
// ends every such run with a message and exit status 1 instead of writing
// less than the whole result. Read from the environment at start:
//   VESK_FAULT_SIZE   only requests of at least this many bytes fail (default 0: all)
//   VESK_FAULT_AFTER  failing starts after this many allocation calls (default: never)
//   VESK_FAULT_OUTPUT set: failing starts at the first fopencookie() call, which
//                     begins the formatting of a long output by parts
//   VESK_FAULT_COUNT  a file that receives, at a normal exit, the number of
//                     allocation calls of the run (for choosing VESK_FAULT_AFTER)
//   VESK_FAULT_THREADS  pthread_create fails (EAGAIN) once this many threads
//                     have been started
// The real allocator is reached through glibc's __libc_* entry points, so that
// no lookup (which itself allocates) is needed.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

std::atomic<uint64_t> calls{0};
std::atomic<bool> armed{false};
uint64_t fail_size = 0;
uint64_t fail_after = UINT64_MAX;
bool arm_at_output = false;
const char* count_file = nullptr;
uint64_t thread_limit = UINT64_MAX;
std::atomic<uint64_t> threads_started{0};

uint64_t number(const char* name, uint64_t fallback)
{
    const char* text = getenv(name);
    return text != nullptr && *text != '\0' ? strtoull(text, nullptr, 10) : fallback;
}

__attribute__((constructor)) void read_settings()
{
    fail_size = number("VESK_FAULT_SIZE", 0);
    fail_after = number("VESK_FAULT_AFTER", UINT64_MAX);
    arm_at_output = getenv("VESK_FAULT_OUTPUT") != nullptr;
    count_file = getenv("VESK_FAULT_COUNT");
    thread_limit = number("VESK_FAULT_THREADS", UINT64_MAX);
}

__attribute__((destructor)) void write_count()
{
    if (count_file == nullptr)
        return;
    char text[32];
    const int length = snprintf(text, sizeof text, "%llu\n", static_cast<unsigned long long>(calls.load()));
    const int fd = open(count_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        if (write(fd, text, static_cast<size_t>(length)) < 0) {
        }
        close(fd);
    }
}

bool refuse(size_t size)
{
    const uint64_t k = calls.fetch_add(1, std::memory_order_relaxed);
    if (k >= fail_after)
        armed.store(true, std::memory_order_relaxed);
    if (!armed.load(std::memory_order_relaxed) || size < fail_size)
        return false;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" {

void* malloc(size_t size)
{
    return refuse(size) ? nullptr : __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    return refuse(count * size) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, size_t size)
{
    return refuse(size) ? nullptr : __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size)
{
    return refuse(size) ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size)
{
    if (refuse(size))
        return ENOMEM;
    *block = __libc_memalign(alignment, size);
    return *block != nullptr ? 0 : ENOMEM;
}

FILE* fopencookie(void* cookie, const char* mode, cookie_io_functions_t functions)
{
    using opener = FILE* (*)(void*, const char*, cookie_io_functions_t);
    static opener real = reinterpret_cast<opener>(dlsym(RTLD_NEXT, "fopencookie"));
    if (arm_at_output)
        armed.store(true, std::memory_order_relaxed);
    return real(cookie, mode, functions);
}

FILE* open_memstream(char** text, size_t* length)
{
    using opener = FILE* (*)(char**, size_t*);
    static opener real = reinterpret_cast<opener>(dlsym(RTLD_NEXT, "open_memstream"));
    if (arm_at_output)
        armed.store(true, std::memory_order_relaxed);
    return real(text, length);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg)
{
    using creator = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static creator real = reinterpret_cast<creator>(dlsym(RTLD_NEXT, "pthread_create"));
    if (threads_started.fetch_add(1) >= thread_limit)
        return EAGAIN;
    return real(thread, attr, body, arg);
}

}  // extern "C"
