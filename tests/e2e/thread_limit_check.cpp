// Preloaded into a vesk run (LD_PRELOAD) to check its thread cap: with
// VESK_THREAD_LIMIT = n, a pthread_create that would make more than n threads
// alive at once, the main thread included, writes a line and aborts the run.
// A thread counts from its creation until its start routine returns.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<long> alive{1};

struct start {
    void* (*body)(void*);
    void* arg;
};

void* counted(void* arg)
{
    const start s = *static_cast<start*>(arg);
    delete static_cast<start*>(arg);
    void* result = s.body(s.arg);
    alive.fetch_sub(1);
    return result;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg)
{
    using create_t = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<create_t>(dlsym(RTLD_NEXT, "pthread_create"));
    const char* limit_text = getenv("VESK_THREAD_LIMIT");
    const long limit = limit_text != nullptr ? atol(limit_text) : 0;
    const long now = alive.fetch_add(1) + 1;
    if (limit > 0 && now > limit) {
        fprintf(stderr, "thread limit %ld exceeded: %ld threads alive\n", limit, now);
        fflush(stderr);
        abort();
    }
    const int status = real(thread, attr, counted, new start{body, arg});
    if (status != 0) {
        alive.fetch_sub(1);
    }
    return status;
}
