// The standard forms beside vesk's own, for other tools to read: -d 6 MAF,
// 7 PAF, 8 SAM, 9 BLAST tabular with its comment lines, 10 BED12.
//
// Every form names a sequence by its record's id (the first word of its
// header). The first file is the query (the read, in SAM), the second the
// reference (target, subject). Positions on the first file are printed on its
// forward strand, except where a form puts the query on its own strand (MAF's
// second line, SAM's read); the second file is always on its forward strand.
//
// The list is prepared once on the driver's thread (an order of its own for
// BLAST, the flags of SAM); then its alignments may be formatted by several
// threads, each writing to its own stream, and read the prepared facts only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/records.h"

inline constexpr int64_t first_standard_form = 6;

// Facts about the written list that a line needs beyond its own MA.
struct standard_list {
    std::vector<int32_t> sam_flags;  // per written alignment
    std::vector<int64_t> hits;       // per first-file record: its alignments written (BLAST)
};

// `shown`: the alignments to write, in list order; BLAST reorders them.
void prepare_standard_form(std::vector<const MA*>& shown, standard_list& facts);
void write_standard_header(FILE* out);
void write_standard_ma(FILE* out, const std::vector<const MA*>& shown, size_t k, const standard_list& facts);
void write_standard_footer(FILE* out, const std::vector<const MA*>& shown, const standard_list& facts);

// What the forms print of one MA besides its own fields.
struct form_view {
    const std::string* id1;  // record ids
    const std::string* id2;
    int64_t A, B;            // record lengths
    int64_t from1, to1;      // the first-file interval on its forward strand, [from1, to1)
    double evalue, bitscore;
    const uint8_t* base1;    // the first-file record on the MA's strand
    const uint8_t* base2;    // the second-file record
};
form_view form_view_of(const MA& ma);

// The first-file records that are queries of the run (all, or the one -S selects): [first, end).
void query_records(int64_t& first, int64_t& end);

// The forms' writers, one file each.
void write_maf_header(FILE* out);
void write_maf_block(FILE* out, const MA& ma);
void write_paf_line(FILE* out, const MA& ma);
void write_sam_header(FILE* out);
std::vector<int32_t> sam_flags_of(const std::vector<const MA*>& shown);
void write_sam_line(FILE* out, const MA& ma, int32_t flag);
void order_for_blast(std::vector<const MA*>& shown, std::vector<int64_t>& hits);
void write_blast_query_blocks(FILE* out, int64_t from, int64_t to, const std::vector<int64_t>& hits);
void write_blast_row(FILE* out, const MA& ma);
void write_blast_evalue(FILE* out, double evalue);
void write_blast_bitscore(FILE* out, double bitscore);
void write_blast_footer(FILE* out);
void write_bed12_line(FILE* out, const MA& ma);
