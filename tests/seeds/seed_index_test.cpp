#include "seeds/seed_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/run_parameters.h"
#include "common/thread_pool.h"
#include "driver/command_line.h"
#include "seeds/feature.h"
#include "seeds/keycode.h"
#include "seeds/record_group.h"
#include "seeds/seed_patterns.h"
#include "sequence/letter_code.h"

#include "test_sequences.h"

namespace {

std::string random_dna(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, 'A');
    for (char& c : s)
        c = "ACGT"[gen() % 4];
    return s;
}

void use_seeds(const char* value)
{
    testing::internal::CaptureStderr();
    ParseSeedOption("-p", value, CommandLineError);
    testing::internal::GetCapturedStderr();
}

// Features stay reachable for the whole test run: the process never frees them.
feature* new_feature()
{
    static auto* features = new std::vector<feature*>;  // never destroyed
    features->push_back(InitFeature());
    return features->back();
}

// The positions a reader of the index finds for keycode h, by the index's own rules.
template <class pos_t>
std::vector<int64_t> lookup(const feature* f, const position_list<pos_t>& listcompress, int64_t s, int64_t h)
{
    std::vector<int64_t> found;
    const int64_t start = f->keycode_first[s][h];
    const int64_t stop = f->keycode_first[s][h + 1];
    if (start < 0 || start == stop)
        return found;
    for (int64_t k = start; stop <= start || k < stop; ++k) {
        if (listcompress[static_cast<size_t>(k)] < 0)
            break;
        found.push_back(listcompress[static_cast<size_t>(k)]);
    }
    return found;
}

// Every window end of `seq` with a keycode, by keycode, straight from ComputeKeycode.
std::map<int64_t, std::vector<int64_t>> windows_by_keycode(const std::vector<uint8_t>& seq, int64_t s)
{
    std::map<int64_t, std::vector<int64_t>> by_key;
    const int64_t n = rp.gp_span[s];
    for (int64_t j = 0; j + n <= static_cast<int64_t>(seq.size()); ++j) {
        const int64_t h = ComputeKeycode(s, seq.data(), j);
        if (h >= 0)
            by_key[h].push_back(j + n);
    }
    return by_key;
}

// The keycodes of the low-complexity windows, made by ComputeKeycode on windows
// whose weighted positions hold one base (weight >= 12) or the bases of one
// pair (weight >= 16), jokers filled with A.
std::set<int64_t> low_complexity_keycodes(int64_t s)
{
    std::set<int64_t> keys;
    const std::string& motif = rp.gp_motif[s];
    std::vector<size_t> weighted;
    for (size_t k = 0; k < motif.size(); ++k)
        if (strchr("#N@RYSWMK", motif[k]) != nullptr)
            weighted.push_back(k);
    std::vector<std::string> alphabets;
    if (rp.gp_weight[s] >= 12)
        alphabets = {"A", "C", "G", "T"};
    if (rp.gp_weight[s] >= 16)
        for (const char* pair : {"AC", "AG", "AT", "CG", "CT", "GT"})
            alphabets.push_back(pair);
    for (const std::string& bases : alphabets) {
        const size_t words = size_t{1} << (bases.size() == 2 ? weighted.size() : 0);
        for (size_t w = 0; w < words; ++w) {
            std::string window(motif.size(), 'A');
            for (size_t k = 0; k < weighted.size(); ++k)
                window[weighted[k]] = bases[bases.size() == 2 ? (w >> k) & 1 : 0];
            const std::vector<uint8_t> codes = letter_codes(window);
            const int64_t h = ComputeKeycode(s, codes.data(), 0);
            if (h >= 0)
                keys.insert(h);
        }
    }
    return keys;
}

template <class pos_t = int32_t>
position_list<pos_t> build(feature* f, const std::vector<uint8_t>& seq, int64_t s = 0)
{
    position_list<pos_t> listcompress;
    CreateKeyList<pos_t>(seq.data(), static_cast<int64_t>(seq.size()), s, listcompress, f);
    return listcompress;
}

int64_t indexed_positions(const feature* f, const position_list<int32_t>& listcompress, int64_t s)
{
    int64_t total = 0;
    const int64_t N = int64_t{1} << rp.gp_weight[s];
    for (int64_t h = 0; h < N; ++h)
        total += static_cast<int64_t>(lookup(f, listcompress, s, h).size());
    return total;
}

class SeedIndex : public testing::Test {
protected:
    void SetUp() override
    {
        memcpy(saved_mask, masked_letter, sizeof saved_mask);
        saved_trim = rp.gp_trim;
    }
    void TearDown() override
    {
        memcpy(masked_letter, saved_mask, sizeof saved_mask);
        rp.gp_trim = saved_trim;
        InstallDefaultSeeds();
    }
    uint8_t saved_mask[32];
    double saved_trim;
};

// The index holds exactly the windows with a keycode, none excluded, in
// increasing order, in either form; checked against ComputeKeycode itself.
TEST_F(SeedIndex, SparseAndDenseFormsHoldEveryWindow)
{
    struct case_ {
        const char* name;
        const char* seeds;
        size_t length;
        bool dense;
    };
    const case_ cases[] = {
        {"sparse, weight 8", "####", 3000, false},
        {"sparse, default seeds", nullptr, 10000, false},
        {"dense, weight 16", "########", 120000, true},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.seeds != nullptr)
            use_seeds(c.seeds);
        else
            InstallDefaultSeeds();
        const std::vector<uint8_t> seq = letter_codes(random_dna(c.length, 7));
        for (int64_t s = 0; s < rp.gp_nb_seeds; ++s) {
            feature* f = new_feature();
            const position_list<int32_t> listcompress = build(f, seq, s);
            EXPECT_EQ(f->keycode_first_list_nb[s] == keycode_list_max, c.dense);
            const std::set<int64_t> excluded = low_complexity_keycodes(s);
            for (const auto& [h, ends] : windows_by_keycode(seq, s)) {
                EXPECT_EQ(lookup(f, listcompress, s, h), excluded.count(h) ? std::vector<int64_t>{} : ends)
                    << "keycode " << h;
            }
            if (c.dense) {
                EXPECT_EQ(f->keycode_first[s][int64_t{1} << rp.gp_weight[s]],
                          static_cast<int64_t>(listcompress.size()) - listcompress_padding);
            }
        }
    }
}

TEST_F(SeedIndex, SequenceShorterThanTheSpanIsEmpty)
{
    InstallDefaultSeeds();
    feature* f = new_feature();
    const std::vector<uint8_t> seq = letter_codes("ACGTACGTAC");  // shorter than 12
    for (int64_t s = 0; s < 2; ++s) {
        const position_list<int32_t> listcompress = build(f, seq, s);
        EXPECT_EQ(indexed_positions(f, listcompress, s), 0);
        for (const int32_t entry : listcompress)
            EXPECT_EQ(entry, -1);
    }
}

// Low-complexity words: homopolymers from weight 12, two-base words from 16.
TEST_F(SeedIndex, LowComplexityExclusionByWeight)
{
    struct case_ {
        const char* seeds;
        const char* letters;  // repeated to 600 bases
        bool indexed;
    };
    const case_ cases[] = {
        {nullptr, "A", false},    {nullptr, "C", false},     {nullptr, "AC", false},
        {nullptr, "GT", false},   {nullptr, "AGGA", false},  {nullptr, "ACG", true},
        {"######", "T", false},   {"######", "AC", true},    {"#######@", "G", false},
        {"#######@", "AT", true}, {"#####@", "A", true},     {"#####@", "AC", true},
        {"########", "CT", false}, {"########", "ACT", true}, {"####@@@@##", "AG", false},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(std::string(c.seeds ? c.seeds : "default") + " on " + c.letters);
        if (c.seeds != nullptr)
            use_seeds(c.seeds);
        else
            InstallDefaultSeeds();
        std::string letters;
        while (letters.size() < 600)
            letters += c.letters;
        const std::vector<uint8_t> seq = letter_codes(letters);
        for (int64_t s = 0; s < rp.gp_nb_seeds; ++s) {
            feature* f = new_feature();
            const position_list<int32_t> listcompress = build(f, seq, s);
            EXPECT_EQ(indexed_positions(f, listcompress, s) > 0, c.indexed) << "seed " << s;
        }
    }
}

// A window touching N, or a lower-case base under -l, has no keycode.
TEST_F(SeedIndex, AmbiguousAndMaskedBasesAreNotIndexed)
{
    use_seeds("####");  // span 4
    const std::string letters = "ACGTTGCANACGAGTCcatgGTCA";
    const std::vector<uint8_t> seq = letter_codes(letters);

    feature* f = new_feature();
    position_list<int32_t> listcompress = build(f, seq);
    // The four windows over the N (ends 9 to 12) are missing; lower case counts.
    EXPECT_EQ(indexed_positions(f, listcompress, 0), static_cast<int64_t>(letters.size()) - 3 - 4);

    mask_lowercase_letters();
    f = new_feature();
    listcompress = build(f, seq);
    // Seven more windows touch "catg" (ends 17 to 23).
    EXPECT_EQ(indexed_positions(f, listcompress, 0), static_cast<int64_t>(letters.size()) - 3 - 4 - 7);
    const int64_t gtca = ComputeKeycode(0, seq.data(), 20);
    EXPECT_EQ(lookup(f, listcompress, 0, gtca), std::vector<int64_t>{24});
}

// -t removes whole occurrence classes from the top and counts each keycode.
// Seed "#" on A x1, C x2, G x4 (or 8), T x8 (or 9); H = (1 - t / 2) * 4.
TEST_F(SeedIndex, TrimmingRemovesWholeClasses)
{
    struct case_ {
        double trim;
        int counts[4];  // A, C, G, T
        const char* removed;
    };
    const case_ cases[] = {
        {0.0, {1, 2, 4, 8}, ""},       {0.001, {1, 2, 4, 8}, ""}, {0.6, {1, 2, 4, 8}, "T"},
        {1.2, {1, 2, 4, 8}, "GT"},     {1.8, {1, 2, 4, 8}, "CGT"}, {0.6, {1, 2, 8, 9}, ""},
        {1.2, {1, 2, 8, 9}, "GT"},
    };
    use_seeds("#");
    for (const case_& c : cases) {
        SCOPED_TRACE(testing::Message() << "t = " << c.trim << ", G x" << c.counts[2]);
        rp.gp_trim = c.trim;
        std::string letters;
        for (int b = 0; b < 4; ++b)
            letters += std::string(static_cast<size_t>(c.counts[b]), "ACGT"[b]);
        feature* f = new_feature();
        const position_list<int32_t> listcompress = build(f, letter_codes(letters));
        EXPECT_EQ(f->nb_keys_removed, static_cast<int64_t>(strlen(c.removed)));
        for (int b = 0; b < 4; ++b) {
            const bool removed = strchr(c.removed, "ACGT"[b]) != nullptr;
            EXPECT_EQ(lookup(f, listcompress, 0, b).size(), removed ? 0u : static_cast<size_t>(c.counts[b]))
                << "ACGT"[b];
        }
    }
}

// A feature's later builds reset what the earlier one left, whatever its form:
// each build finds what a fresh feature finds, exclusions included.
TEST_F(SeedIndex, ReuseBetweenChunksMatchesAFreshBuild)
{
    use_seeds("########");  // weight 16: dense on long random sequences
    const std::vector<uint8_t> dense_seq = letter_codes(random_dna(120000, 3));
    const std::vector<uint8_t> sparse_seq = letter_codes(random_dna(2000, 4) + std::string(300, 'A') +
                                                  std::string(300, 'C'));
    std::string low;
    while (low.size() < 400)
        low += "ACCA";
    const std::vector<uint8_t> low_seq = letter_codes(random_dna(500, 5) + low + std::string(200, 'T'));
    const std::vector<std::vector<uint8_t>> order = {dense_seq, sparse_seq, low_seq, dense_seq, low_seq,
                                                     sparse_seq};

    feature* reused = new_feature();
    for (size_t k = 0; k < order.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "build " << k);
        const position_list<int32_t> again = build(reused, order[k]);
        feature* fresh = new_feature();
        const position_list<int32_t> once = build(fresh, order[k]);
        for (int64_t h = 0; h < (int64_t{1} << 16); ++h)
            ASSERT_EQ(lookup(reused, again, 0, h), lookup(fresh, once, 0, h)) << "keycode " << h;
    }
}

// A group's index holds, for every keycode, each record's own run shifted to
// the record's start, records in order: each record counted, excluded and
// trimmed (-t) as if it were indexed alone, and no window across a record's
// end. The records mix the dense and sparse forms, a record shorter than the
// span, an empty one, and one whose repeats -t trims while the group's
// counts alone would keep them.
TEST_F(SeedIndex, GroupIndexIsEachRecordsOwnIndexShifted)
{
    use_seeds("########");  // weight 16: dense beyond 16384 keycodes
    std::string repeated = random_dna(400, 9);
    for (int k = 0; k < 5; ++k)
        repeated += repeated.substr(0, 400);
    const std::vector<std::vector<uint8_t>> letters = {
        letter_codes(random_dna(120000, 21)), letter_codes(random_dna(3000, 22)), letter_codes("ACGTAC"),
        {}, letter_codes(random_dna(30000, 23) + repeated), letter_codes(random_dna(40, 24))};
    for (const double trim : {0.0, 1.2}) {
        SCOPED_TRACE(testing::Message() << "t = " << trim);
        rp.gp_trim = trim;
        record_group g;
        int64_t at = 0;
        int64_t removed = 0;
        std::vector<position_list<int32_t>> own(letters.size());
        std::vector<feature*> alone(letters.size());
        for (size_t k = 0; k < letters.size(); ++k) {
            feature* r = new_feature();
            r->seq = letters[k].data();
            r->seq_len = static_cast<int64_t>(letters[k].size());
            g.records.push_back(r);
            g.start.push_back(at);
            at += r->seq_len + 50;
            alone[k] = new_feature();
            own[k] = build(alone[k], letters[k]);
            removed += alone[k]->nb_keys_removed;
        }
        g.length = at - 50;
        feature* f = new_feature();
        position_list<int32_t> grouped;
        CreateGroupKeyList<int32_t>(g, 0, grouped, f);
        EXPECT_EQ(f->nb_keys_removed, removed);
        if (trim > 0) {
            EXPECT_GT(removed, 0);
        }
        for (int64_t h = 0; h < (int64_t{1} << 16); ++h) {
            std::vector<int64_t> expected;
            for (size_t k = 0; k < letters.size(); ++k)
                for (const int64_t end : lookup(alone[k], own[k], 0, h))
                    expected.push_back(end + g.start[k]);
            ASSERT_EQ(lookup(f, grouped, 0, h), expected) << "keycode " << h;
        }
    }
}

// A build split into ranges leaves the very tables and lists of the one-pass
// build, whatever the form, the trimming, ranges without windows, and what an
// earlier build of the feature left; on worker threads as on the caller.
TEST_F(SeedIndex, BuildInRangesIsTheOnePassBuild)
{
    use_seeds("########");
    std::string repeated = random_dna(400, 9);
    for (int k = 0; k < 5; ++k)
        repeated += repeated.substr(0, 400);
    const std::vector<std::vector<uint8_t>> order = {
        letter_codes(random_dna(120000, 31)),                                           // dense
        letter_codes(random_dna(2000, 32) + std::string(300, 'A')),                     // sparse
        letter_codes(random_dna(30000, 33) + repeated),                                 // dense, trimmed with -t
        letter_codes(random_dna(20, 34)),                                               // fewer windows than ranges
        letter_codes(random_dna(90000, 35)),
    };
    constexpr int64_t N = int64_t{1} << 16;
    for (const int64_t workers : {0, 3}) {
        SetPoolWorkers(workers);
        for (const int64_t ranges : {2, 3, 7}) {
            rp.gp_trim = 1.2;
            feature* one_pass = new_feature();
            feature* split = new_feature();
            for (size_t k = 0; k < order.size(); ++k) {
                SCOPED_TRACE(testing::Message() << workers << " workers, " << ranges << " ranges, build " << k);
                position_list<int32_t> a, b;
                const auto L = static_cast<int64_t>(order[k].size());
                CreateKeyList<int32_t>(order[k].data(), L, 0, a, one_pass);
                CreateKeyList<int32_t>(order[k].data(), L, 0, b, split, ranges);
                ASSERT_EQ(std::vector<int32_t>(a.begin(), a.end()), std::vector<int32_t>(b.begin(), b.end()));
                ASSERT_EQ(std::vector<int64_t>(one_pass->keycode_first[0], one_pass->keycode_first[0] + N + 1),
                          std::vector<int64_t>(split->keycode_first[0], split->keycode_first[0] + N + 1));
                const int64_t listed = one_pass->keycode_first_list_nb[0];
                ASSERT_EQ(split->keycode_first_list_nb[0], listed);
                if (listed < keycode_list_max) {
                    ASSERT_EQ(std::vector<int64_t>(one_pass->keycode_first_list_pos[0],
                                                   one_pass->keycode_first_list_pos[0] + listed),
                              std::vector<int64_t>(split->keycode_first_list_pos[0],
                                                   split->keycode_first_list_pos[0] + listed));
                }
                ASSERT_EQ(split->nb_keys_removed, one_pass->nb_keys_removed);
            }
            EXPECT_GT(one_pass->nb_keys_removed, 0);
        }
    }
    SetPoolWorkers(0);
}

TEST(OccurrenceClass, Bounds)
{
    const std::pair<int64_t, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3},
                                             {INT64_MAX, 62}};
    for (const auto& [count, expected] : cases)
        EXPECT_EQ(occurrence_class(count), expected) << count;
}

TEST_F(SeedIndex, WidePositionsGiveTheSameIndex)
{
    InstallDefaultSeeds();
    const std::vector<uint8_t> seq = letter_codes(random_dna(5000, 11));
    feature* narrow = new_feature();
    feature* wide = new_feature();
    const position_list<int32_t> a = build<int32_t>(narrow, seq, 1);
    const position_list<int64_t> b = build<int64_t>(wide, seq, 1);
    for (const auto& [h, ends] : windows_by_keycode(seq, 1))
        EXPECT_EQ(lookup(narrow, a, 1, h), lookup(wide, b, 1, h));
}

}  // namespace
