#include "search/scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/run_parameters.h"
#include "search/delta_shift.h"
#include "search_setup.h"
#include "seeds/feature.h"
#include "seeds/keycode.h"
#include "seeds/seed_index.h"

namespace {

std::string random_dna(size_t n, unsigned seed, const char* bases = "ACGT")
{
    std::mt19937 gen(seed);
    std::string s(n, 'A');
    const size_t k = strlen(bases);
    for (char& c : s)
        c = bases[gen() % k];
    return s;
}

// Features stay reachable for the whole test run.
feature* scan_feature(const std::vector<uint8_t>& indexed)
{
    static auto* features = new std::vector<feature*>;
    feature* f = InitFeature();
    features->push_back(f);
    f->seq = indexed.data();
    f->seq_len = static_cast<int64_t>(indexed.size());
    return f;
}

void use_delta(int64_t delta)
{
    rp.delta = delta;
    rp.rho_delta_window = rp.rho + rp.delta + 1;
    rp.gv_delta_shift.clear();
    initialise_deltashift();
}

class Scan : public testing::Test {
protected:
    void SetUp() override
    {
        setup_search_parameters();
        use_delta(6);
        rp.dots = {0};  // no progress dots
    }
    void TearDown() override { setup_search_parameters(); }
};

struct tuple_view {
    int64_t end2, diag, size;
    bool operator==(const tuple_view&) const = default;
};
std::ostream& operator<<(std::ostream& out, const tuple_view& t)
{
    return out << "{" << t.end2 << ", " << t.diag << ", " << t.size << "}";
}

// The lists the scan left in the chain, in order.
std::vector<std::vector<tuple_view>> chain_of(const feature* f)
{
    std::vector<std::vector<tuple_view>> lists;
    for (const tuple_list* l = f->tl_first->next.load(); l != nullptr; l = l->next.load()) {
        lists.emplace_back();
        for (const tuple* t = l->tuples; t != nullptr; t = t->next)
            lists.back().push_back({t->end2.load(), t->diag, t->size});
    }
    return lists;
}

// The hits a scan must examine, straight from ComputeKeycode: pairs of windows
// with one keycode that the index holds, within the variant's bound on i.
int64_t expected_hits(const std::vector<uint8_t>& S1, const std::vector<uint8_t>& S2, const scan_variant& var)
{
    static feature* const probe = scan_feature(S1);
    int64_t hits = 0;
    for (int64_t s = 0; s < rp.gp_nb_seeds; ++s) {
        position_list<int32_t> listcompress;
        CreateKeyList<int32_t>(S1.data(), static_cast<int64_t>(S1.size()), s, listcompress, probe);
        const int64_t n = rp.gp_span[s];
        for (int64_t j2 = 0; j2 + n <= static_cast<int64_t>(S2.size()); ++j2) {
            const int64_t h = ComputeKeycode(s, S2.data(), j2);
            if (h < 0 || probe->keycode_first[s][h] == -2)
                continue;
            const int64_t v = j2 + n;
            for (int64_t j1 = 0; j1 + n <= static_cast<int64_t>(S1.size()); ++j1)
                if (ComputeKeycode(s, S1.data(), j1) == h && j1 + n < var.limit_base + var.limit_slope * v)
                    ++hits;
        }
    }
    return hits;
}

// Scans S2 against S1 as one second-file chunk and leaves the chain as built.
feature* scan_without_dispatch(const std::vector<uint8_t>& S1, const std::vector<uint8_t>& S2)
{
    feature* f = scan_feature(S1);
    scan_tables<int32_t> st;
    open_scan(st, f, f->seq_len);
    scan_positions(st, S2.data(), static_cast<int64_t>(S2.size()), assemble_variant(f->seq_len, 0, 1));
    close_scan(st);
    return f;
}

// S1 without A: copies of its windows in a poly-A background are found only
// where they stand, and score exactly their matches.
std::string indexed_text()
{
    return random_dna(600, 22, "CGT");
}

// Two seed-0 windows of S1 copied into poly-A, the second `gap` bases after
// the first on S2 and `shift` diagonals away.
struct pair_case {
    const char* name;
    int64_t gap;
    int64_t shift;
    int64_t delta;
    std::vector<std::vector<tuple_view>> lists;  // diagonals relative to the first hit's
};

TEST_F(Scan, TwoHitsWithinRhoAndDeltaStartOneChain)
{
    const std::string s1 = indexed_text();
    const int64_t L1 = static_cast<int64_t>(s1.size());
    const int64_t d = 52 - 112 + L1;  // the first copy: S1[100, 112) at S2 [40, 52)
    const pair_case cases[] = {
        {"same diagonal, 38 apart", 38, 0, 6, {{{52, d, 12}, {102, d, 12}}}},
        {"3 diagonals away", 38, 3, 6, {{{52, d, 12}, {102, d - 3, 12}}}},
        {"-3 diagonals away", 38, -3, 6, {{{52, d, 12}, {102, d + 3, 12}}}},
        {"beyond delta", 38, 7, 6, {}},
        {"delta 0, same diagonal", 38, 0, 0, {{{52, d, 12}, {102, d, 12}}}},
        {"delta 0, one diagonal away", 38, 1, 0, {}},
        {"beyond rho", 140, 0, 6, {}},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        use_delta(c.delta);
        const int64_t second = 150 + c.gap - 38 + c.shift;  // S1 start of the second window
        std::string s2 = std::string(40, 'A') + s1.substr(100, 12) + std::string(static_cast<size_t>(c.gap), 'A') +
                         s1.substr(static_cast<size_t>(second), 12) + std::string(40, 'A');
        const std::vector<uint8_t> S1 = coded(s1), S2 = coded(s2);
        const feature* f = scan_without_dispatch(S1, S2);
        std::vector<std::vector<tuple_view>> expected = c.lists;
        for (auto& list : expected)
            for (auto& t : list)
                t.end2 += c.gap - 38;
        if (!expected.empty())
            expected[0][0].end2 = 52;
        EXPECT_EQ(chain_of(f), expected);
        EXPECT_EQ(f->nb_chains_built, static_cast<int64_t>(expected.size()));
        EXPECT_EQ(f->nb_single_hit, expected_hits(S1, S2, assemble_variant(L1, 0, 1)));
        EXPECT_GE(f->nb_single_hit, 2);  // both copied windows are indexed
    }
}

// Beyond rho from the start the scan reaches a neighbour's slot only through
// the maxima of its blocks of 16 slots. The first copy's diagonal is 8 modulo
// 16, so with delta 13 the neighbourhood of a hit 3 diagonals below it covers
// three blocks and the earlier hit lies in the middle one.
TEST_F(Scan, NeighboursFoundFarFromTheStart)
{
    const std::string s1 = indexed_text();
    const int64_t L1 = static_cast<int64_t>(s1.size());
    const int64_t prefix = 404;
    const int64_t d = prefix + 12 - 112 + L1;  // S1[100, 112) at S2[prefix, prefix + 12)
    ASSERT_EQ(d % 16, 8);
    struct wide_case {
        int64_t delta, shift;
        bool joined;
    };
    const wide_case cases[] = {{6, 3, true}, {6, -6, true}, {6, 7, false}, {13, 3, true},
                               {13, -13, true}, {13, 14, false}, {10, 9, true}, {10, -11, false}};
    for (const wide_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delta " << c.delta << ", shift " << c.shift);
        use_delta(c.delta);
        const std::string s2 = std::string(static_cast<size_t>(prefix), 'A') + s1.substr(100, 12) +
                               std::string(38, 'A') + s1.substr(static_cast<size_t>(150 + c.shift), 12) +
                               std::string(40, 'A');
        const std::vector<uint8_t> S1 = coded(s1), S2 = coded(s2);
        const feature* f = scan_without_dispatch(S1, S2);
        std::vector<std::vector<tuple_view>> expected;
        if (c.joined)
            expected = {{{prefix + 12, d, 12}, {prefix + 62, d - c.shift, 12}}};
        EXPECT_EQ(chain_of(f), expected);
        EXPECT_EQ(f->nb_single_hit, expected_hits(S1, S2, assemble_variant(L1, 0, 1)));
    }
}

// Consecutive windows of a 40-base copy: both seeds' hits grow one tuple, and
// the windows ending inside it change nothing but are counted.
TEST_F(Scan, OverlappingHitsGrowOneTuple)
{
    const std::string s1 = indexed_text();
    const std::vector<uint8_t> S1 = coded(s1);
    const std::vector<uint8_t> S2 = coded(std::string(40, 'A') + s1.substr(100, 40) + std::string(40, 'A'));
    const feature* f = scan_without_dispatch(S1, S2);
    const int64_t L1 = static_cast<int64_t>(s1.size());
    const std::vector<std::vector<tuple_view>> expected = {{{80, 80 - 140 + L1, 40}}};
    EXPECT_EQ(chain_of(f), expected);
    EXPECT_EQ(f->nb_chains_built, 1);
    EXPECT_EQ(f->nb_single_hit, expected_hits(S1, S2, assemble_variant(L1, 0, 1)));
}

// -c 1: the lone copy S1[100, 112) scores 12 matches of 5 and nothing more on
// either side (no A in S1); it starts a chain only above min_ungapped_score.
TEST_F(Scan, SingleHitTestAgainstMinUngappedScore)
{
    rp.gp_hit_criterion = 1;
    const std::string s1 = indexed_text();
    const int64_t L1 = static_cast<int64_t>(s1.size());
    const std::vector<uint8_t> S1 = coded(s1);
    const std::vector<uint8_t> S2 = coded(std::string(40, 'A') + s1.substr(100, 12) + std::string(40, 'A'));
    for (const int64_t threshold : {59, 60}) {
        SCOPED_TRACE(threshold);
        feature* f = scan_feature(S1);
        f->min_ungapped_score = threshold;
        scan_tables<int32_t> st;
        open_scan(st, f, L1);
        scan_positions(st, S2.data(), static_cast<int64_t>(S2.size()), assemble_variant(L1, 0, 1));
        close_scan(st);
        const int64_t hits = expected_hits(S1, S2, assemble_variant(L1, 0, 1));
        EXPECT_EQ(f->nb_single_hit, hits);
        EXPECT_EQ(f->nb_single_hit_tests, hits);  // every hit is alone
        if (threshold < 60) {
            EXPECT_EQ(f->nb_single_hit_ext, 1);
            EXPECT_EQ(chain_of(f), (std::vector<std::vector<tuple_view>>{{{52, 52 - 112 + L1, 12}}}));
        } else {
            EXPECT_EQ(f->nb_single_hit_ext, 0);
            EXPECT_TRUE(chain_of(f).empty());
        }
    }
}

// A window at the end of one chunk and one at the start of the next, on the
// same diagonal within rho were they one sequence: never joined.
TEST_F(Scan, ChunksNeverJoin)
{
    const std::string s1 = random_dna(600, 9);
    const int64_t L1 = static_cast<int64_t>(s1.size());
    const std::vector<uint8_t> S1 = coded(s1);
    // Chunk 0: S1[100, 112) ends at 100 (diagonal 100 - 112); chunk 1:
    // S1[50, 62) ends at 50 (diagonal 50 - 62), the same.
    const std::vector<uint8_t> c0 = coded(std::string(88, 'A') + s1.substr(100, 12));
    const std::vector<uint8_t> c1 = coded(std::string(38, 'A') + s1.substr(50, 12) + std::string(30, 'A'));
    feature* f = scan_feature(S1);
    scan_tables<int32_t> st;
    open_scan(st, f, L1);
    scan_positions(st, c0.data(), static_cast<int64_t>(c0.size()), assemble_variant(L1, 0, 1));
    next_scanned_chunk(st, static_cast<int64_t>(c0.size()), static_cast<int64_t>(c1.size()));
    scan_positions(st, c1.data(), static_cast<int64_t>(c1.size()), assemble_variant(L1, 0, 1));
    close_scan(st);
    EXPECT_TRUE(chain_of(f).empty());
    EXPECT_EQ(f->nb_chains_built, 0);
    EXPECT_EQ(f->nb_single_hit, expected_hits(S1, c0, assemble_variant(L1, 0, 1)) +
                                    expected_hits(S1, c1, assemble_variant(L1, 0, 1)));
}

// The full reset that keeps 32-bit slots from overflowing leaves clean tables.
TEST_F(Scan, RebasedTablesAreClean)
{
    const std::vector<uint8_t> S1 = coded(random_dna(600, 9));
    feature* f = scan_feature(S1);
    scan_tables<int32_t> st;
    open_scan(st, f, 600);
    ASSERT_TRUE(st.compact);
    st.base = INT32_MAX / 2 - 300;
    st.recent.advance(st.base);
    st.recent.put(5, static_cast<int32_t>(2 * st.base));
    next_scanned_chunk(st, 100, 100);
    EXPECT_EQ(st.base, 0);
    EXPECT_EQ(st.recent.get(5), -1);
    next_scanned_chunk(st, 100, 100);
    EXPECT_EQ(st.base, 100 + rp.rho + 2);
    close_scan(st);
}

// The self-comparison bounds: ScanSelf pairs a window only with windows ending
// more than gp_tandem before it; ScanSelfReverse only with reverse windows
// lying beyond it. Checked on a 10-periodic stretch and on copies 50 to 250
// apart, against every pair of windows.
TEST_F(Scan, SelfComparisonBounds)
{
    const std::string unit = random_dna(40, 31);
    std::string periodic;
    while (periodic.size() < 60)
        periodic += unit.substr(0, 10);
    const std::string s = random_dna(300, 32) + unit + unit.substr(0, 10) + unit + periodic + unit +
                          random_dna(30, 34) + unit + random_dna(200, 35);
    const std::vector<uint8_t> fwd = coded(s);
    std::string rc(s.rbegin(), s.rend());
    for (char& c : rc)
        c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    const std::vector<uint8_t> rev = coded(rc);
    const int64_t L = static_cast<int64_t>(s.size());

    feature* f = scan_feature(fwd);
    ScanSelf(fwd.data(), L, f);
    EXPECT_EQ(f->nb_single_hit, expected_hits(fwd, fwd, self_variant(L)));
    EXPECT_GT(f->nb_single_hit, 0);

    feature* r = scan_feature(rev);
    r->reverse = 1;
    ScanSelfReverse(rev.data(), fwd.data(), L, r);
    EXPECT_EQ(r->nb_single_hit, expected_hits(rev, fwd, self_reverse_variant(L)));
    EXPECT_TRUE(r->tl_first->next.load() == nullptr);  // every chain dispatched
}

// A second sequence shorter than every span: no hit, the final dispatch runs,
// the alignment list stays empty.
TEST_F(Scan, ShortSecondSequence)
{
    const std::vector<uint8_t> S1 = coded(random_dna(600, 3));
    dna_file second;
    const std::string text = "ACGTACGTAC";
    second.data = coded(text);
    second.size = static_cast<int64_t>(text.size());
    second.nbchunks = 1;
    second.chunkname = {"short"};
    second.chunksize = {second.size};
    second.chunkstart = {0};
    feature* f = scan_feature(S1);
    Assemble(S1.data(), 600, second, f);
    EXPECT_EQ(f->nb_single_hit, 0);
    EXPECT_EQ(f->ma_first, nullptr);
    EXPECT_TRUE(f->tl_first->next.load() == nullptr);
}

}  // namespace
