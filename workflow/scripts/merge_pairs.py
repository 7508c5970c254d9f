"""Merges the pair tables of the workflow (vesk -d 9) into one table with
two genome columns in front, and writes one summary line per pair.

    merge_pairs.py TABLE SUMMARY {GENOME1 FASTA1 GENOME2 FASTA2 PAIR_TABLE}...

Summary columns: the two genomes, their record counts and lengths, the
number of alignments, the bases of each genome covered by at least one
alignment (and their percentage of its length), the identical columns and
the alignment columns of all alignments, and the weighted identity
(identical columns / alignment columns, in percent). Identical columns are
the columns that are neither mismatches nor gaps, as in vesk's % identity;
per alignment they are (q. span + s. span - columns - mismatches), exact
integers from the table's columns."""

import gzip
import sys

TABLE_HEADER = ("genome1", "genome2", "qseqid", "sseqid", "pident", "length", "mismatch", "gapopen",
                "qstart", "qend", "sstart", "send", "evalue", "bitscore")
SUMMARY_HEADER = ("genome1", "genome2", "records1", "records2", "length1", "length2", "alignments",
                  "covered1", "covered1_pct", "covered2", "covered2_pct", "identical", "columns", "identity_pct")
LETTERS = b"ABCDGHKMNRSTUVWYabcdghkmnrstuvwy"
NOT_LETTERS = bytes(b for b in range(256) if b not in LETTERS)
HEADER_MARKERS = b">#:"


def genome_size(path):
    """(records with letters, letters), as vesk counts them."""
    with open(path, "rb") as handle:
        data = handle.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    records, letters, open_letters = 0, 0, 0
    for line in data.splitlines():
        if line[:1] and line[:1] in HEADER_MARKERS:
            records += open_letters > 0
            open_letters = 0
        else:
            count = len(line.translate(None, NOT_LETTERS))
            open_letters += count
            letters += count
    records += open_letters > 0
    return max(records, 1), letters


def covered(intervals):
    """Bases in the union of half-open intervals, per record."""
    total = 0
    for spans in intervals.values():
        end = 0
        for start, stop in sorted(spans):
            if stop > end:
                total += stop - max(start, end)
                end = stop
    return total


def percent(part, whole):
    return "%.2f" % (100.0 * part / whole) if whole else "NA"


def main(args):
    table_path, summary_path, rest = args[0], args[1], args[2:]
    if len(rest) % 5:
        sys.exit("merge_pairs.py: the pairs come as GENOME1 FASTA1 GENOME2 FASTA2 PAIR_TABLE")
    sizes = {}
    with open(table_path, "w") as table, open(summary_path, "w") as summary:
        table.write("\t".join(TABLE_HEADER) + "\n")
        summary.write("\t".join(SUMMARY_HEADER) + "\n")
        for i in range(0, len(rest), 5):
            genome1, fasta1, genome2, fasta2, pair_table = rest[i:i + 5]
            for fasta in (fasta1, fasta2):
                if fasta not in sizes:
                    sizes[fasta] = genome_size(fasta)
            spans1, spans2 = {}, {}
            alignments = identical = columns = 0
            with open(pair_table) as rows:
                for line in rows:
                    if line.startswith("#") or not line.strip():
                        continue
                    f = line.rstrip("\n").split("\t")
                    length, mismatches = int(f[3]), int(f[4])
                    qs, qe, ss, se = (int(x) for x in f[6:10])
                    q0, q1 = min(qs, qe) - 1, max(qs, qe)
                    s0, s1 = min(ss, se) - 1, max(ss, se)
                    spans1.setdefault(f[0], []).append((q0, q1))
                    spans2.setdefault(f[1], []).append((s0, s1))
                    identical += (q1 - q0) + (s1 - s0) - length - mismatches
                    columns += length
                    alignments += 1
                    table.write("%s\t%s\t%s" % (genome1, genome2, line if line.endswith("\n") else line + "\n"))
            (records1, length1), (records2, length2) = sizes[fasta1], sizes[fasta2]
            covered1, covered2 = covered(spans1), covered(spans2)
            summary.write("\t".join(str(x) for x in (
                genome1, genome2, records1, records2, length1, length2, alignments,
                covered1, percent(covered1, length1), covered2, percent(covered2, length2),
                identical, columns, percent(identical, columns))) + "\n")


if __name__ == "__main__":
    main(sys.argv[1:])
