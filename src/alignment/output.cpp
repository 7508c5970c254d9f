#include "alignment/output.h"

#include <cstdio>

#include "driver/run_parameters.h"

void display_list_MA(MA* list)
{
    FILE* out = rp.gp_output != nullptr ? rp.gp_output : stdout;
    switch (rp.gp_display) {
    case 2:
        fprintf(out, "# Fields: Query id, Subject id, %% identity, alignment length, mismatches, gap openings, "
                     "q. start, q. end, s. start, s. end, e-value, bit score\n");
        break;
    case 3:
        fputs("# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n", out);
        break;
    case 4:
        fprintf(out, "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%%identity\n");
        break;
    default:
        break;
    }
    (void)list;
}
