"""Every message that ends or warns a run, exact: command-line errors (each
followed by the usage text with the defaults in force), -h and -v, the driver's
chunk-selection and size messages, the reader's, the seeds', the -C/-G sign
warnings and the lambda error. One table, one loop."""

import os
import resource
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402

# The data directory is the working directory of every run, so file names in
# messages are the short names typed here.
e2e.VESK = os.path.abspath(e2e.VESK)
DATA = os.path.abspath(e2e.DATA)
TMP = e2e.temp_dir()

SEP = " " * 79 + "\n"
DEFAULT_SEEDS = "###-#@-##@##,###--#-#--#-###"


def usage(xdrop=25, evalue=10.0, entropy=2.8, max_ungapped=1000000, selected=0, tandem=16,
          seeds=DEFAULT_SEEDS, hit=2, trim=0.001, alpha=5, indel=8, mutation=25,
          wmin=64, wmax=65536, wcoef=16.0):
    """The usage text as the program writes it with these values in force."""
    matrices = [(1, -3, -2, -8, -2), (2, -3, -2, -12, -4), (3, -3, -2, -16, -4),
                (5, -4, -3, -16, -4), (5, -4, -2, -16, -4)]

    def m(n):
        return "%2d : [%3d,%3d,%3d],(%3d,%3d)" % ((n,) + matrices[n])

    return (
        "* Usage :\n"
        "  vesk [options] { file.mfas | file1.mfas file2.mfas }\n"
        "      -h       display this Help screen\n"
        "      -d <int>    0 : Display alignment positions (kept for compatibility)\n"
        "                  1 : Display alignment positions + alignments + stats (default)\n"
        "                  2 : Display blast-like tabular output\n"
        "                  3 : Display light tabular output (better for post-processing)\n"
        "                  4 : Display BED file output\n"
        "                  5 : Display PSL file output\n"
        "                  6 : Display MAF output (as LAST and lastz write it)\n"
        "                  7 : Display PAF output (as minimap2 writes it)\n"
        "                  8 : Display SAM output (2nd file records as references)\n"
        "                  9 : Display BLAST tabular output with comment lines (blastn -outfmt 7)\n"
        "                  10 : Display BED12 output (blocks on the 1st file records)\n"
        "      -r <int>    0 : process forward (query) strand\n"
        "                  1 : process Reverse complement strand\n"
        "                  2 : process both forward and Reverse complement strands (default)\n"
        "      -o <str> Output file\n"
        "      -l       mask Lowercase regions (seed algorithm only)\n"
        "      -s <int> Sort according to\n"
        "                  0 : alignment scores\n"
        "                  1 : entropy\n"
        "                  2 : mutual information (experimental)\n"
        "                  3 : both entropy and score\n"
        "                  4 : positions on the 1st file\n"
        "                  5 : positions on the 2nd file\n"
        "                  6 : alignment % id\n"
        "                  7 : 1st file sequence % id\n"
        "                  8 : 2nd file sequence % id\n"
        "                  10-18 : (0-8) + sort by \"first fasta-chunk order\"\n"
        "                  20-28 : (0-8) + sort by \"second fasta-chunk order\"\n"
        "                  30-38 : (0-8) + sort by \"both first/second chunks order\"\n"
        "                  40-48 : equivalent to (10-18) where \"best score for fst fasta-chunk\" replaces \"...\"\n"
        "                  50-58 : equivalent to (20-28) where \"best score for snd fasta-chunk\" replaces \"...\"\n"
        "                  60-68 : equivalent to (70-78), where \"sort by best score of fst fasta-chunk\" replaces \"...\"\n"
        "                  70-78 : BLAST-like behavior : \"keep fst fasta-chunk order\", then trigger all hits for all good snd fasta-chunk\n"
        "                  80-88 : equivalent to (30-38) where \"best score for fst/snd fasta-chunk\"\" replaces \"...\"\n"
        "      -v       display the current Version\n"
        + SEP +
        "      -M <int> select a scoring Matrix (default 3):\n"
        "               [Match,Transversion,Transition],(Gopen,Gext)\n"
        "               " + m(0) + "  " + m(1) + "\n"
        "               " + m(2) + "  " + m(3) + "\n"
        "               " + m(4) + "\n"
        "      -C <int>[,<int>[,<int>[,<int>]]]\n"
        "               reset match/mismatch/transistion/other Costs (penalties)\n"
        "               you can also give the 16 values of matrix (ACGT order)\n"
        "      -G <int>,<int> reset Gap opening/extension penalties\n"
        "      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n"
        "      -X <int>  Xdrop threshold score (default %d)\n" % xdrop
        + "      -E <int>  E-value threshold (default %1.2g)\n" % evalue
        + "      -e <real> low complexity filter :\n"
        "                minimal allowed Entropy of trinucleotide distribution\n"
        "                ranging between 0 (no filter) and 6 (default %1.2f)\n" % entropy
        + SEP
        + "      -O <int> memory limit of the number of ungapped alignments (default %d)\n" % max_ungapped
        + "      -S <int> Select sequence from the first multi-fasta file (default %d)\n"
        "                 * use 0 to select the full first multi-fasta file\n" % selected
        + "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n"
        "               valid for single sequence comparison only (default %d bp)\n" % tandem
        + SEP +
        "      -p <str> seed Pattern(s)\n"
        "                 * use '#' for match\n"
        "                 * use '@' for match or transition\n"
        "                 * use '-' or '_' for joker\n"
        "                 * use ',' for seed separator (max: 32 seeds)\n"
        "                 - example with one seed :\n"
        "                    vesk file.fas -p  \"#@#--##--#-##@#\"\n"
        "                 - example with two complementary seeds :\n"
        "                    vesk file.fas -p \"##-#-#@#-##@-##,##@#--@--##-#--###\"\n"
        "                 - example with a \"minimally overlapping word\" (for speed only) :\n"
        "                    vesk file.fas -p \"RYNNNNNnnnNNNN\"\n"
        "                 (default  \"" + seeds + "\")\n"
        "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default %d)\n" % hit
        + SEP
        + "      -t <real> Trim out over-represented seeds codes\n"
        "                ranging between 0.0 (no trim) and +inf (default %1.2g)\n" % trim
        + "      -a <int> statistical tolerance Alpha (%%) (default %d%%)\n" % alpha
        + "      -i <int> Indel rate (%%)                  (default %d%%)\n" % indel
        + "      -m <int> Mutation rate (%%)               (default %d%%)\n" % mutation
        + SEP
        + "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n"
        "                     alignments (default <%d,%d>)\n" % (wmin, wmax)
        + "      -w <real> Window size coefficient for post-processing and grouping\n"
        "                alignments (default %g)\n"
        "                NOTE : -w 0 disables post-processing\n" % wcoef
        + SEP
        + "      -P <int> maximal number of Parallel threads (default: not capped)\n"
        "      -q       Quiet : no progress dots and no run report\n"
    )


def cli_error(body, **in_force):
    """A command-line error: its line, then the usage text."""
    return "* Error : \" " + body + " \"\n" + usage(**in_force)


def message(text):
    """The shared message form: text, then " \\n"."""
    return text + " \n"


SEED_HINT = "Please change the seed(s) with the \\'-p \\\"<seed pattern>\\\"\\' parameter\""
END_WARNING = message("* Warning : \"chars Other than Full Matches ('#'/'1'/'N') or Partial Matches "
                      "('@'/'R'/'Y'/'S'/'W'/'M'/'K') at first or last position of the Seeds are "
                      "Strongly Discouraged!!\"")
SLOW_WARNING = message("* Warning : \"the -S 0 parameter enumerates all the first file chunks, indexing "
                       "one at a time : it can be slow !!\"")
REVERSING = "  reversing the order of the two files would help...\n"

SEQ = "msg_seq.fa"      # one chunk of 400 bases
SEQ2 = "msg_seq2.fa"    # a mutated copy of it
OUT = os.path.join(TMP, "out.txt")
BAD_OUT = "/nonexistent-vesk-dir/out.txt"
SEVENTEEN = ",".join(str(k) for k in range(1, 18))
THIRTY_THREE_SEEDS = ",".join(["##"] * 33)
FITS = "a" * 16383          # fits the name buffer; no system opens such a path
TOO_LONG = "a" * 16384
KEPT = os.path.join(TMP, "kept.txt")
KEPT_TEXT = "the user's own file\n"
WEIGHT_24 = "#" * 12
WEIGHT_25 = "#" * 12 + "@"
# Diagonal 10^6, elsewhere -10^6: lambda is found, but K would need 4*10^7 cells.
HUGE_SCORES = ",".join("1000000" if r == c else "-1000000" for r in range(4) for c in range(4))
# Matches score 0: no positive score, the expected score is negative.
NO_POSITIVE = ",".join("0" if r == c else "-1" for r in range(4) for c in range(4))
RHO_LIMIT = message("* Error : \"the mutation rate (-m), the tolerance (-a) and the first seed's weight give a "
                    "hit distance rho above 10000 bases : please lower -m or -a, or use a lighter seed (-p)\"")

# name, arguments, then any of: stderr (exact), starts (first part of stderr),
# contains / lacks (pieces of stderr), stdout, status (default 1), nofile
# (descriptor limit of the run), absent (a path the run must not create),
# kept (a file written before the run that the run must leave as it was),
# created (a path the run must write).
CASES = [
    # Help and version.
    dict(name="-h writes the usage text", args=["-h"], stderr=usage(), stdout="", status=0),
    dict(name="--help", args=["--help", "-Z"], stderr=usage(), stdout="", status=0),
    dict(name="-v writes the version", args=["-v"], stderr="version 1.16\n", stdout="", status=0),
    dict(name="options after -v are not read", args=["--version", "-d", "11"],
         stderr="version 1.16\n", stdout="", status=0),
    dict(name="an error before -v wins", args=["-d", "11", "-v"],
         stderr=cli_error("\"-d\" is followed by an integer outside the range")),

    # Command-line errors, one row per cause.
    dict(name="unknown option", args=["-Z", SEQ], stderr=cli_error("\"-Z\" is not a valid argument")),
    dict(name="usage shows the options read so far", args=["-X", "50", "-Z"],
         stderr=cli_error("\"-Z\" is not a valid argument", xdrop=50)),
    dict(name="usage shows every default in force",
         args=["-X", "0", "-E", "0.001", "-e", "3.5", "-O", "7", "-S", "2", "-T", "4", "-c", "1",
               "-t", "0.5", "-a", "10", "-i", "9", "-m", "30", "-W", "10,20", "-w", "2.5",
               "-p", "##-#,#@#", "--bad"],
         stderr=cli_error("\"--bad\" is not a valid argument", xdrop=0, evalue=0.001, entropy=3.5,
                          max_ungapped=7, selected=2, tandem=4, hit=1, trim=0.5, alpha=10,
                          indel=9, mutation=30, wmin=10, wmax=20, wcoef=2.5, seeds="#@#,##-#")),
    dict(name="option without its value", args=[SEQ, "-d"], stderr=cli_error("\"-d\" found without argument")),
    dict(name="-o without a name", args=[SEQ, "--output"], stderr=cli_error("\"--output\" found without filename")),
    dict(name="-o file that cannot be created", args=["-o", BAD_OUT, SEQ],
         stderr=cli_error("Can't create output file \"" + BAD_OUT + "\"")),
    dict(name="-o is not created when a later option fails", args=["-o", OUT, SEQ, "-d", "11"],
         stderr=cli_error("\"-d\" is followed by an integer outside the range"), absent=OUT),
    dict(name="an existing -o file is not truncated when a later option fails",
         args=["-o", KEPT, SEQ, "-E", "0"], kept=KEPT,
         stderr=cli_error("\"-E\" is followed by a double outside the range", evalue=10.0)),
    dict(name="an existing -o file is not truncated by a missing file name", args=["-o", KEPT], kept=KEPT,
         stderr=cli_error("No file found ... give at least one file ...")),
    dict(name="-o with an empty name", args=["-o", "", SEQ], stderr=cli_error("Can't create output file \"\"")),
    dict(name="-o receives the alignments once the command line is accepted", args=["-o", OUT, SEQ, SEQ2],
         status=0, stdout="", created=OUT, contains=["* Parameters\n"]),
    dict(name="-p without a value", args=[SEQ, "-p"], stderr=cli_error("\"-p\" found without motif")),
    dict(name="integer not a number", args=["-d", "x", SEQ],
         stderr=cli_error("\"-d\" is not followed by an integer or by an integer outside the range")),
    dict(name="integer overflowing", args=["-T", "9223372036854775808", SEQ],
         stderr=cli_error("\"-T\" is not followed by an integer or by an integer outside the range")),
    dict(name="integer outside its range", args=["-d", "11", SEQ],
         stderr=cli_error("\"-d\" is followed by an integer outside the range")),
    dict(name="negative integer", args=["--mutations", "-1", SEQ],
         stderr=cli_error("\"--mutations\" is followed by an integer outside the range")),
    dict(name="-s with units digit 9", args=["-s", "19", SEQ],
         stderr=cli_error("\"-s\" is followed by integers outside the range")),
    dict(name="real with a range error", args=["-e", "1e999", SEQ],
         stderr=cli_error("\"-e\" is not followed by a double")),
    dict(name="real outside its range", args=["-E", "0", SEQ],
         stderr=cli_error("\"-E\" is followed by a double outside the range")),
    dict(name="-G not two integers", args=["-G", "5", SEQ],
         stderr=cli_error("\"-G\" is not followed by an <int>,<int>")),
    dict(name="-W not two integers", args=["-W", "a,b", SEQ],
         stderr=cli_error("\"-W\" is not followed by an <int>,<int>")),
    dict(name="-G number outside its range", args=["-G", "100001,1", SEQ],
         stderr=cli_error("\"-G\" is followed by integers  outside the range")),
    dict(name="-W number outside its range", args=["-W", "64,2147483648", SEQ],
         stderr=cli_error("\"-W\" is followed by integers  outside the range")),
    dict(name="-L not two reals", args=["-L", "0.5", SEQ],
         stderr=cli_error("\"-L\" is not followed by an <real>,<real>")),
    dict(name="-L number outside its range", args=["-L", "0,1", SEQ],
         stderr=cli_error("\"-L\" is followed by integers outside the range")),
    dict(name="-C piece not an integer", args=["-C", "1,x", SEQ],
         stderr=cli_error("\"-C\" is not followed by a list of integers")),
    dict(name="-C with seventeen values", args=["-C", SEVENTEEN, SEQ],
         stderr=cli_error(" -\"-C\" has too many arguments")),
    dict(name="-C with five values", args=["-C", "1,2,3,4,5", SEQ],
         stderr=cli_error(" -\"-C\" has an incorrect number of arguments")),
    dict(name="third file name", args=[SEQ, SEQ, SEQ],
         stderr=cli_error("Too many files : \"" + SEQ + "\" is the third one ...")),
    dict(name="file that cannot be opened", args=["msg_missing.fa"],
         stderr=cli_error("Can't open file \"msg_missing.fa\"")),
    dict(name="file name of 16383 characters is kept", args=[FITS],
         stderr=cli_error("Can't open file \"" + FITS + "\"")),
    dict(name="file name of 16384 characters is refused", args=[TOO_LONG],
         stderr=cli_error("File name \"" + "a" * 64 + "...\" is too long (16383 characters at most)")),
    dict(name="no file name", args=["-d", "2"],
         stderr=cli_error("No file found ... give at least one file ...")),
    dict(name="no file name is found before -o is created", args=["-o", OUT],
         stderr=cli_error("No file found ... give at least one file ..."), absent=OUT),

    # Sign warnings of -C and -G: the run goes on.
    dict(name="-C match warning", args=["-C", "-5", SEQ, SEQ2], status=0,
         contains=[message("* Warning : \"match costs are converted into positive value\"")]),
    dict(name="-C mismatch warning", args=["-C", "5,4", SEQ, SEQ2], status=0,
         contains=[message("* Warning : \"mismatch costs (transition/transversion/other) are converted "
                           "into negative values\"")]),
    dict(name="-G warning", args=["-G", "16,4", SEQ, SEQ2], status=0,
         contains=[message("* Warning : \"gaps costs are converted into negative values\"")]),

    # Seeds.
    dict(name="seed without weight", args=["-p", "--__", SEQ],
         stderr=cli_error("pattern \"--__\"  doesn't have any \"#,1,N\" / \"@,X\" / \",R,Y\" symbol so no weight")),
    # The usage shows the 32 pieces already taken from the value.
    dict(name="thirty-three seeds", args=["--pattern", THIRTY_THREE_SEEDS, SEQ],
         stderr=cli_error("pattern \"--pattern\" has too many seeds", seeds=",".join(["##"] * 32))),
    dict(name="an empty seed between two commas", args=["-p", "##-#,,#@#", SEQ],
         stderr=cli_error("pattern \"##-#,,#@#\" has an empty seed")),
    dict(name="a seed of 25 bits", args=["-p", WEIGHT_25, SEQ],
         stderr=cli_error("pattern \"" + WEIGHT_25 + "\" has a seed of weight above 24 bits")),
    dict(name="a seed of 24 bits is accepted", args=["-p", WEIGHT_24, "-S", "1", "-r", "0", SEQ, SEQ2],
         status=0, contains=["weight = 24 bits"], lacks=["* Error"]),
    dict(name="seeds whose key spaces add up to more than 2^26", args=["-p", ",".join([WEIGHT_24] * 5), SEQ],
         stderr=cli_error("pattern \"" + ",".join([WEIGHT_24] * 5) + "\" needs too large an index : the "
                          "seeds' key spaces add up to more than 2^26")),
    dict(name="invalid seed character", args=["-p", "#####b####", SEQ, SEQ2], status=0,
         contains=[message("* Warning : \"some Invalid chars in the seed : Silently replaced by \\'-\\'\"")]),
    dict(name="seed ending on jokers", args=["-p", "-#########-", SEQ, SEQ2], status=0,
         contains=[END_WARNING + END_WARNING]),

    # Chunk selection and size checks of the driver.
    dict(name="-S beyond the chunk count", args=["-S", "3", "msg_two_chunks.fa"],
         stderr=message("* Error : \"selected fasta chunk does not exist in the first file, please "
                        "check your -S parameter\"")),
    dict(name="-S 0 over eleven chunks, fewer in the second file",
         args=["msg_eleven_chunks.fa", SEQ], status=0, contains=[SLOW_WARNING + REVERSING]),
    dict(name="-S 0 over eleven chunks compared with themselves",
         args=["-S", "0", "msg_eleven_chunks.fa"], status=0, contains=[SLOW_WARNING], lacks=[REVERSING]),
    dict(name="-S 0 over ten chunks", args=["msg_ten_chunks.fa", SEQ], status=0,
         lacks=["it can be slow"]),
    dict(name="first file too small", args=["msg_tiny.fa"],
         stderr=message("* Error : \"first file is too small to be indexed with the current seed(s). "
                        + SEED_HINT)),
    dict(name="first file too small whatever -S", args=["-S", "1", "msg_tiny.fa", SEQ],
         stderr=message("* Error : \"first file is too small to be indexed with the current seed(s). "
                        + SEED_HINT)),
    dict(name="selected chunk too small", args=["-S", "2", "msg_short_chunk.fa"],
         stderr=message("* Error : \"first file selected chunk is too small to be indexed with the "
                        "current seed(s). " + SEED_HINT)),
    # With one file only the first file is checked.
    dict(name="a small chunk among others", args=["msg_short_chunk.fa"], status=0,
         contains=[message("* Warning : \"first file contains small chunk(s) that is/(are) too small to "
                           "be indexed with the current seed(s) and will be ignored. " + SEED_HINT)],
         lacks=["second file contains small chunk(s)"]),
    dict(name="a long chunk selected among short ones", args=["-S", "1", "msg_short_chunk.fa"], status=0,
         lacks=["small chunk(s)", "too small"]),
    dict(name="second file too small", args=[SEQ, "msg_tiny.fa"],
         stderr=message("* Error : \"second file is too small to be processed with the current seed(s). "
                        + SEED_HINT)),
    dict(name="a small chunk in the second file", args=[SEQ, "msg_short_chunk.fa"], status=0,
         contains=[message("* Warning : \"second file contains small chunk(s) that is/(are) too small "
                           "to be processed with the current seed(s) and will be ignored. " + SEED_HINT)]),

    # The reader.
    dict(name="file that can no longer be opened when read", args=["-o", OUT, SEQ], nofile=4,
         stderr="* Error : unable to open \"" + SEQ + "\": errno = 24 \n"),
    dict(name="header marker not in column 1", args=["msg_bad_header.fa"],
         stderr="* Error : file \"msg_bad_header.fa\" : invalid header char '>' on Unix line 3 "
                "(Windows line 2), column 2\n"),
    dict(name="invalid characters, each value once", args=["msg_invalid_char.fa"], status=0,
         contains=["* Warning : file \"msg_invalid_char.fa\" : invalid character 'X' (\"0x58\") on Unix "
                   "line 2 (Windows line 1), column 3 (ignored and not reported anymore on this file)\n"
                   "* Warning : file \"msg_invalid_char.fa\" : invalid character '1' (\"0x31\") on Unix "
                   "line 3 (Windows line 2), column 42 (ignored and not reported anymore on this file)\n"]),
    dict(name="file without letters", args=[SEQ, "msg_empty.fa"],
         stderr="* Error : empty file \"msg_empty.fa\"\n"),
    dict(name="a directory as input", args=[SEQ, "."],
         stderr="* Error : \".\" is a directory : give a (multi-)FASTA file\n"),

    # Statistics: a full matrix whose expected score is not negative.
    dict(name="lambda cannot be computed", args=["-C", ",".join(["1"] * 16), SEQ, SEQ2],
         stderr=message("* Error : \"Lambda value cannot be computed : a common reason is a strong AT/GC "
                        "sequence bias, so please fix it with the \\'-L\\' option, or change the scoring "
                        "system with the \\'-C\\' parameter\"")),
    dict(name="lambda without any positive score", args=["-C", NO_POSITIVE, SEQ, SEQ2],
         stderr=message("* Error : \"Lambda value cannot be computed : the scoring system has no positive "
                        "score for the letters of the sequences, so please change it with the \\'-C\\' "
                        "parameter\"")),
    dict(name="K over too wide a score range", args=["-C", HUGE_SCORES, SEQ, SEQ2],
         stderr=message("* Error : \"compute K is not possible, because the scores given (-C parameter) "
                        "are too large\"")),
    dict(name="AT-rich sequences change the matrix", args=["msg_at_rich.fa"], status=0,
         starts=message("* Warning : \"substitution matrix was modified due to sequences composition bias\""),
         contains=["\t 3,-4,-3,-6\n\t-4, 7,-3,-3\n\t-3,-3, 7,-4\n\t-6,-3,-4, 3\n"]),
    dict(name="a full matrix is not adjusted", args=["-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5",
                                                     "msg_at_rich.fa"],
         status=0, lacks=["substitution matrix was modified"]),
    dict(name="the adjustment also runs with -L", args=["-L", "0.2,0.1", "msg_at_rich.fa"], status=0,
         contains=["substitution matrix was modified"]),
    dict(name="uniform-like sequences keep the matrix", args=[SEQ, SEQ2], status=0,
         lacks=["substitution matrix was modified"]),
    # A write error (here a full device) must not pass for a complete result.
    dict(name="a failed write of the alignments ends the run", args=["-o", "/dev/full", SEQ, SEQ2], status=1,
         contains=["* Error : \"the alignments could not all be written to the output (No space left on device)\" \n"],
         lacks=["real-time spent"]),

    # rho and delta in the report: the driver halves the weight of the seed of
    # smallest span (#@#: 5 bits, k = 2) and turns the percentages into rates.
    dict(name="rho and delta of the defaults", args=[SEQ, SEQ2], status=0,
         contains=["  rho    = 135\n  delta  = 6\n"]),
    dict(name="rho and delta with -m 10", args=["-m", "10", SEQ, SEQ2], status=0,
         contains=["  rho    = 36\n  delta  = 3\n"]),
    dict(name="rho and delta with -a 1", args=["-a", "1", SEQ, SEQ2], status=0,
         contains=["  rho    = 204\n  delta  = 10\n"]),
    dict(name="rho and delta with -m 0", args=["-m", "0", SEQ, SEQ2], status=0,
         contains=["  rho    = 10\n  delta  = 2\n"]),
    dict(name="no drift with -i 0", args=["-i", "0", SEQ, SEQ2], status=0,
         contains=["  rho    = 135\n  delta  = 0\n"]),
    dict(name="rho of an odd-weight first seed", args=["-p", "#####-#####,#@#", SEQ, SEQ2], status=0,
         contains=["  rho    = 8\n  delta  = 2\n"]),

    # The bound on rho, both sides (default seeds, k = 9).
    dict(name="rho of 9999 is accepted", args=["-m", "66", "-a", "67", SEQ, SEQ2], status=0,
         contains=["  rho    = 9999\n"], lacks=["* Error"]),
    dict(name="rho above 10000 ends the run", args=["-m", "63", "-a", "44", SEQ, SEQ2], stderr=RHO_LIMIT),
    dict(name="-m 90 ends the run at once", args=["-m", "90", SEQ, SEQ2], stderr=RHO_LIMIT),
]


def run_case(case):
    limit = case.get("nofile")
    if limit is None:
        return e2e.run(case["args"], cwd=DATA)

    def lower_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    proc = subprocess.run([e2e.VESK] + case["args"], cwd=DATA, capture_output=True, timeout=300,
                          preexec_fn=lower_limit)
    return (proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1"), proc.returncode)


for case in CASES:
    for key in ("absent", "created"):
        if key in case and os.path.exists(case[key]):
            os.remove(case[key])
    if "kept" in case:
        with open(case["kept"], "w") as handle:
            handle.write(KEPT_TEXT)
    result = run_case(case)
    e2e.expect(case["name"], result, stdout=case.get("stdout", "" if case.get("status", 1) else None),
               stderr=case.get("stderr"), status=case.get("status", 1),
               stderr_contains=case.get("contains"), stderr_starts=case.get("starts"))
    for piece in case.get("lacks", []):
        e2e.check(case["name"] + ": no " + repr(piece.strip()[:30]), piece not in result[1])
    if "absent" in case:
        e2e.check(case["name"] + ": output file left alone", not os.path.exists(case["absent"]))
    if "kept" in case:
        with open(case["kept"]) as handle:
            e2e.check(case["name"] + ": output file kept", handle.read() == KEPT_TEXT)
    if "created" in case:
        e2e.check(case["name"] + ": output file written", os.path.exists(case["created"]))

e2e.finish()
