#!/bin/sh
# Fuzzes the whole run with AFL++ (Debian package afl++): vesk built with
# afl-clang-fast++ under AddressSanitizer and UndefinedBehaviorSanitizer in
# build-afl/, the first input file mutated, the second fixed, on one thread
# (-P 1) so that a finding replays alike. Runs until stopped, or for the
# number of seconds given. Findings: build-afl/findings/default/crashes, hangs.
#   tests/fuzz/afl_pipeline.sh [seconds]
set -eu
cd "$(dirname "$0")/../.."
CXX=afl-clang-fast++ cmake -S . -B build-afl -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVESK_SANITIZE=address,undefined -DVESK_BUILD_TESTS=OFF >/dev/null
cmake --build build-afl -j"$(nproc)"
mkdir -p build-afl/seeds
cp tests/data/msg_seq.fa tests/data/msg_two_chunks.fa tests/data/seq_crlf.fa tests/data/seq_records.fa \
    build-afl/seeds/
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_AFFINITY=1
exec afl-fuzz -i build-afl/seeds -o build-afl/findings ${1:+-V "$1"} -m none -t 5000 -- \
    build-afl/vesk -P 1 -q -d 5 @@ tests/data/msg_seq2.fa
