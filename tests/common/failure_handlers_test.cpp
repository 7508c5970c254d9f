// An exception that no code catches, on any thread, ends the run with an
// error message and status 1 (not an abort without a message).
#include <gtest/gtest.h>
#include <pthread.h>

#include <new>
#include <stdexcept>

#include "common/messages.h"

namespace {

void* throw_bad_alloc(void*)
{
    throw std::bad_alloc();
}

void* throw_other(void*)
{
    throw std::logic_error("unexpected");
}

void run_thread_that_throws(void* (*body)(void*))
{
    install_failure_handlers();
    pthread_t thread;
    pthread_create(&thread, nullptr, body, nullptr);
    pthread_join(thread, nullptr);
}

TEST(FailureHandlersDeathTest, UncaughtExceptionsEndTheRunWithAMessage)
{
    EXPECT_EXIT(run_thread_that_throws(throw_bad_alloc), ::testing::ExitedWithCode(1),
                "^\\* Error : allocation failed \"memory\", function \"operator new\\(\\)\"\n$");
    EXPECT_EXIT(run_thread_that_throws(throw_other), ::testing::ExitedWithCode(1),
                "^\\* Error : \"internal error: unexpected exception\" \n$");
}

}  // namespace
