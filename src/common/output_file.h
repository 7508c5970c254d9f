// The -o file, written whole or not at all. The alignments go to a temporary
// file in the target's directory, which replaces the target (one rename, so a
// reader sees the old file or the new one) only once everything is written.
// A failed or interrupted run removes the temporary file and leaves an
// existing target as it was: end_process removes it on every error ending,
// and SIGINT, SIGTERM, SIGHUP, SIGXFSZ and the crash signals remove it
// before they end the process (only signals left to their default action:
// one the caller ignores, as under nohup, stays ignored).
// A target that exists and is no regular file (/dev/null, a pipe, a terminal)
// is written directly, as is one reached through a dangling link.
#pragma once

#include <cstdio>

// Opens the output for `name`; nullptr (errno set) when it cannot be created.
// Call before any thread starts (it reads the umask).
FILE* open_output_file(const char* name);

// Flushes `out` (the -o file or standard output) and checks that every write
// reached it; for the -o file, syncs it, closes it and puts it in place.
// False (errno set) when something was not written.
bool close_output_file(FILE* out);

// Removes the temporary file if one is still open. Async-signal-safe.
void discard_output_file();
