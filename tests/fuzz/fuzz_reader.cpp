// libFuzzer target: any bytes as a FASTA file. The reader either refuses them
// with its error ending (thrown here, see throw_on_ending) or gives a record
// that keeps the contract of dna_file.h, which is checked: the chunks tile the
// data in order, each holds a letter, every code is a letter code, and the
// counts are those of the letters read on both strands.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/messages.h"
#include "sequence/fasta_reader.h"

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "dna_file contract broken: %s\n", what);
        abort();
    }
}

void check_contract(const dna_file& f)
{
    require(f.nbchunks >= 0 && static_cast<size_t>(f.nbchunks) == f.chunksize.size() &&
                f.chunksize.size() == f.chunkstart.size() && f.chunkname.size() == f.chunksize.size(),
            "table sizes");
    require(f.size >= 0 && static_cast<size_t>(f.size) == f.data.size(), "data size");
    int64_t next = 0;
    for (int64_t i = 0; i < f.nbchunks; i++) {
        require(f.chunkstart[i] == next && f.chunksize[i] >= 1, "chunks tile the data");
        next += f.chunksize[i];
    }
    require(next == f.size, "chunks cover the data");
    int64_t acgt[4] = {};
    for (const uint8_t code : f.data) {
        require(code < 32, "letter codes");
        if ((code & 15) < 4)
            acgt[code & 15]++;
        else if ((code & 15) == 7)  // U counts as T
            acgt[3]++;
    }
    int64_t counted = 0;
    for (const int64_t c : f.letter_counts)
        counted += c;
    require(f.letter_counts[0] == f.letter_counts[3] && f.letter_counts[1] == f.letter_counts[2],
            "counts of both strands");
    require(counted == 2 * (acgt[0] + acgt[1] + acgt[2] + acgt[3]), "letter counts");
}

// The reader's stream is not closed when its error ending is thrown: the
// descriptors opened during an input are closed after it, so that the
// process does not run out of them.
constexpr int watched_descriptors = 256;
bool open_before[watched_descriptors];

void close_new_descriptors()
{
    for (int k = 0; k < watched_descriptors; k++)
        if (!open_before[k] && fcntl(k, F_GETFD) != -1)
            close(k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const int fd = [] {
        throw_on_ending(true);
        const int memfd = memfd_create("fuzz.fa", 0);
        for (int k = 0; k < watched_descriptors; k++)
            open_before[k] = fcntl(k, F_GETFD) != -1;
        return memfd;
    }();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes, size, 0) != static_cast<ssize_t>(size))
        abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    dna_file file;
    try {
        CreateData(path.c_str(), file);
    } catch (const run_ended& e) {
        close_new_descriptors();
        require(e.status == exit_error, "error status");
        return 0;
    }
    close_new_descriptors();
    check_contract(file);
    return 0;
}
