#include "search/progress.h"

#include <cstdio>

#include "common/messages.h"
#include "common/run_parameters.h"
#include "seeds/record_group.h"

void ShowProgress(int64_t position, int64_t total, feature* f)
{
    if (rp.gp_quiet)
        return;
    int64_t target;
    if (rp.gp_selected_chunk != 0)
        target = rp.gp_strands == 2 ? 40 : 80;
    else if (f->group != nullptr)
        target = f->group->dots;
    else
        target = rp.dots[static_cast<size_t>(f->index_chunk)];
    const double x = static_cast<double>(position);
    const double y = static_cast<double>(total);
    while (f->progress_dots < target &&
           x * static_cast<double>(target) > static_cast<double>(f->progress_dots) * y) {
        // The dot and the flag under the stream's lock, as an error message
        // takes it: the message then always knows whether to end the line.
        flockfile(stderr);
        fputc('.', stderr);
        progress_line_open.store(1, std::memory_order_relaxed);
        funlockfile(stderr);
        fflush(stderr);
        f->progress_dots++;
    }
}
