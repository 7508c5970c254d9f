/*
 * Walks the list once, rebuilding it from the alignments that stay and releasing the others.
 */
#include "postprocess/final_scores.h"

#include "alignment/alignment_score.h"
#include "common/run_parameters.h"
#include "search/tuple_pool.h"

void RescoreMAList(feature* f)
{
    MA* head = nullptr;
    MA* last = nullptr;
    for (MA* ma = f->ma_first; ma != nullptr;) {
        // Read before ReleaseMA can take ma away.
        MA* next = ma->next;
        ma->score = ma->column_score;
        if (alignment_evalue(*ma) > rp.gp_evalue) {
            ReleaseMA(f, ma);
        } else {
            if (last == nullptr)
                head = ma;
            else
                last->next = ma;
            last = ma;
        }
        ma = next;
    }
    // The last alignment kept may still point to a released one.
    if (last != nullptr)
        last->next = nullptr;
    f->ma_first = head;
    f->ma_last = last;
}
