"""Writes the planted-homology fixtures tests/data/srch_*.fa. Run once by hand
(python3 tests/e2e/make_fixtures.py); the files are committed, so the tests
never depend on a random generator. The constants below are the one source of
the planted coordinates: test_search.py imports them.

Every homology is a segment of random bases copied with about 15% substitutions
and a few short indels; the first and last EXACT_ENDS bases of every copy are
left intact, and the GUARD bases around the copy are transversions of those
around the original, so no extension gains by chance past either end and the
expected coordinates hold within a base or two. Coordinates are 0-based, end exclusive, in the chunk."""

import os
import random

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
EXACT_ENDS = 12
GUARD = 30
TRANSVERSION = {"A": "C", "C": "A", "G": "T", "T": "G"}
SUBSTITUTION_RATE = 0.15
COMPLEMENT = str.maketrans("ACGTacgtNn", "TGCAtgcaNn")


def revcomp(seq):
    return seq.translate(COMPLEMENT)[::-1]


# The planted coordinates. Indels are balanced (as many bases inserted as
# deleted), so every copy keeps its source's length and these stay literal.
QUERY = (700, 1300)                  # srch_query.fa, chunk "query"
FWD_NAME = "target_forward_copy"     # srch_fwd.fa (typed with blanks)
TARGET_FWD = (1100, 1700)            # the forward copy in srch_fwd.fa
TARGET_REV = (900, 1500)             # the reverse-complemented copy in srch_rev.fa
BOTH_FWD = (300, 900)                # srch_both.fa: a forward copy
BOTH_REV = (1700, 2300)              # and a reverse-complemented one
SELF_FIRST = (500, 900)              # srch_self.fa: a repeat
SELF_SECOND = (2000, 2400)           # and its copy
TANDEM = (1400, 1434)                # period 14 over 34 bases: 20 matches on diagonal 14
TANDEM_PERIOD = 14
SPLIT_QUERY = (800, 1400)            # srch_split_query.fa
SPLIT_HALF = 300                     # the first 300 bases of the copy end chunk "left_part"
SPLIT_LEFT = ("left_part", 1000, 1300)
SPLIT_RIGHT = ("right_part", 0, 300)
INDEL_LENGTHS = {1: [], 2: [-1, 1], 3: [-2, 1, 1], 4: [-2, 2, -1, 1]}


def _random_bases(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


def _mutate(rng, seg, indels):
    """A copy of seg with substitutions and `indels` short insertions or
    deletions away from its ends."""
    out = list(seg)
    for k in range(EXACT_ENDS, len(out) - EXACT_ENDS):
        if rng.random() < SUBSTITUTION_RATE:
            out[k] = rng.choice([b for b in "ACGT" if b != out[k].upper()])
    # Indels at spread positions, applied from the right so earlier ones keep their place.
    spots = sorted(rng.sample(range(40, len(seg) - 40, 20), indels), reverse=True)
    for spot, length in zip(spots, INDEL_LENGTHS[indels]):
        if length < 0:
            del out[spot:spot - length]
        else:
            out[spot:spot] = list(_random_bases(rng, length))
    assert len(out) == len(seg)
    return "".join(out)


def _plant(background, pos, seg):
    """Overwrites background from pos with seg; the length stays."""
    return background[:pos] + seg + background[pos + len(seg):]


def _guard(seq, pos, ref):
    """seq with the len(ref) bases from pos replaced by transversions of ref."""
    return seq[:pos] + "".join(TRANSVERSION[b.upper()] for b in ref) + seq[pos + len(ref):]


def _guard_pair(seq, r, other, o):
    """Guards the copy at r = (start, end) of seq against the flanks of its
    source at o in other (forward on both)."""
    seq = _guard(seq, r[0] - GUARD, other[o[0] - GUARD:o[0]])
    return _guard(seq, r[1], other[o[1]:o[1] + GUARD])


def _guard_reverse(seq, r, other, o):
    """The same for a reverse-complemented copy at r of seq."""
    n = len(seq)
    return revcomp(_guard_pair(revcomp(seq), (n - r[1], n - r[0]), other, o))


def _fasta(records):
    lines = []
    for name, seq in records:
        lines.append(">" + name)
        lines.extend(seq[k:k + 60] for k in range(0, len(seq), 60))
    return "\n".join(lines) + "\n"


def build():
    """Builds every fixture; returns {file name: FASTA text}."""
    rng = random.Random(16021)
    files = {}

    # Forward and reverse homology: one query, two targets.
    seg = _random_bases(rng, 600)
    # A soft-masked stretch and an ambiguous base inside the query's copy:
    # the search ignores the case, the PSL counts them.
    seg_query = seg[:200] + seg[200:240].lower() + seg[240:450] + "N" + seg[451:]
    query = _plant(_random_bases(rng, 2400), QUERY[0], seg_query)
    target_fwd = _plant(_random_bases(rng, 2400), TARGET_FWD[0], _mutate(rng, seg, 4))
    target_fwd = _guard_pair(target_fwd, TARGET_FWD, query, QUERY)
    target_rev = _plant(_random_bases(rng, 2400), TARGET_REV[0], revcomp(_mutate(rng, seg, 4)))
    target_rev = _guard_reverse(target_rev, TARGET_REV, query, QUERY)
    files["srch_query.fa"] = _fasta([("query", query)])
    # A name with blanks: the reader turns them into underscores.
    files["srch_fwd.fa"] = _fasta([(FWD_NAME.replace("_", " "), target_fwd)])
    files["srch_rev.fa"] = _fasta([("target_reverse_copy", target_rev)])

    # Both strands in one target: a forward copy and a reverse one.
    both = _random_bases(rng, 2600)
    both = _plant(both, BOTH_FWD[0], _mutate(rng, seg, 3))
    both = _plant(both, BOTH_REV[0], revcomp(_mutate(rng, seg, 3)))
    both = _guard_reverse(_guard_pair(both, BOTH_FWD, query, QUERY), BOTH_REV, query, QUERY)
    files["srch_both.fa"] = _fasta([("both_strands", both)])

    # Self-comparison: a repeat and its copy, and a short tandem duplication
    # that only a -T below its period pairs.
    rep = _random_bases(rng, SELF_FIRST[1] - SELF_FIRST[0])
    self_seq = _plant(_random_bases(rng, 3000), SELF_FIRST[0], rep)
    self_seq = _plant(self_seq, SELF_SECOND[0], _mutate(rng, rep, 2))
    self_seq = _guard_pair(self_seq, SELF_SECOND, self_seq, SELF_FIRST)
    unit = _random_bases(rng, TANDEM_PERIOD)
    tandem = (unit * 3)[:TANDEM[1] - TANDEM[0]]
    # The bases around the run break the period, so its diagonal holds exactly
    # the run's length minus the period in matches.
    before = rng.choice([b for b in "ACGT" if b != unit[-1]])
    after = rng.choice([b for b in "ACGT" if b != tandem[len(tandem) - TANDEM_PERIOD]])
    self_seq = _plant(self_seq, TANDEM[0] - 1, before + tandem + after)
    files["srch_self.fa"] = _fasta([("self", self_seq)])

    # A homology split by a chunk boundary of the second file.
    seg2 = _random_bases(rng, SPLIT_QUERY[1] - SPLIT_QUERY[0])
    copy2 = _mutate(rng, seg2, 2)
    query2 = _plant(_random_bases(rng, 2200), SPLIT_QUERY[0], seg2)
    left = _random_bases(rng, SPLIT_LEFT[1]) + copy2[:SPLIT_HALF]
    right = copy2[SPLIT_HALF:] + _random_bases(rng, 900)
    assert len(left) == SPLIT_LEFT[2] and len(copy2) - SPLIT_HALF == SPLIT_RIGHT[2]
    left = _guard(left, SPLIT_LEFT[1] - GUARD, query2[SPLIT_QUERY[0] - GUARD:SPLIT_QUERY[0]])
    right = _guard(right, SPLIT_RIGHT[2], query2[SPLIT_QUERY[1]:SPLIT_QUERY[1] + GUARD])
    files["srch_split_query.fa"] = _fasta([("split_query", query2)])
    files["srch_split.fa"] = _fasta([(SPLIT_LEFT[0], left), (SPLIT_RIGHT[0], right),
                                     ("unrelated", _random_bases(rng, 800))])

    # Multi-chunk files on both sides, homologies on both strands, for the
    # chunk workers' order and the determinism runs.
    p, q, r = (_random_bases(rng, 300) for _ in range(3))
    q1 = _plant(_random_bases(rng, 1000), 200, p)
    q2 = _plant(_plant(_random_bases(rng, 1000), 100, q), 600, r)
    q3 = _plant(_random_bases(rng, 900), 500, revcomp(p))
    t1 = _plant(_random_bases(rng, 1000), 400, _mutate(rng, q, 2))
    t2 = _plant(_plant(_random_bases(rng, 1100), 50, _mutate(rng, p, 2)), 650,
                revcomp(_mutate(rng, r, 2)))
    t3 = _random_bases(rng, 700)
    t1 = _guard_pair(t1, (400, 700), q2, (100, 400))
    t2 = _guard_pair(t2, (50, 350), q1, (200, 500))
    t2 = _guard_reverse(t2, (650, 950), q2, (600, 900))
    q3 = _guard_reverse(q3, (500, 800), t2, (50, 350))
    files["srch_multi_query.fa"] = _fasta([("m_q1", q1), ("m_q2", q2), ("m_q3", q3)])
    files["srch_multi_target.fa"] = _fasta([("m_t1", t1), ("m_t2", t2), ("m_t3", t3)])
    return files


# Slices of two H. pylori genomes (Debian's ragout-examples) where a long
# query insertion inside a tandem repeat lies across two re-aligned stretches:
# the gap-opening counts must still see one gap there.
PYLORI = "/usr/share/doc/ragout/examples/H.Pylori/references"
GAP_SLICES = {"srch_gap_g27.fa": ("G27", 1374420, 1374920), "srch_gap_els37.fa": ("ELS37", 1377242, 1377742)}


def pylori_slices():
    """{file name: FASTA text} of the slices, or {} without the package."""
    import gzip
    files = {}
    for name, (genome, start, end) in GAP_SLICES.items():
        path = os.path.join(PYLORI, genome + ".fasta.gz")
        if not os.path.exists(path):
            return {}
        with gzip.open(path, "rt") as handle:
            letters = "".join(l.strip() for l in handle if not l.startswith(">"))
        files[name] = _fasta([("%s_%d_%d" % (genome, start, end), letters[start:end])])
    return files


def main():
    files = build()
    files.update(pylori_slices() or print("ragout-examples not installed: srch_gap_*.fa kept") or {})
    for name, text in files.items():
        with open(os.path.join(DATA, name), "w") as handle:
            handle.write(text)
        print("wrote %s (%d bytes)" % (name, len(text)))


if __name__ == "__main__":
    main()
