/*
 * Keeps a doubly linked list sorted by finding each node's place at insertion, so extraction only
 * relinks neighbours; nodes come from the free list first, from the heap only when it is empty.
 */
#include "postprocess/window_queue.h"

#include <new>

#include "common/messages.h"
#include "postprocess/diagonal_tree.h"

namespace {

bool before(const MA* a, const MA* b)
{
    return a->end2 < b->end2 || (a->end2 == b->end2 && a->end1 < b->end1);
}

}  // namespace

window_node* queue_insert_and_sort_MA(window_queue& q, MA* ma, prod_and_cust* rec)
{
    window_node* n = q.free_nodes;
    if (n != nullptr)
        q.free_nodes = n->next;
    else if ((n = new (std::nothrow) window_node) == nullptr)
        allocation_failed("new_list_MA", "\"queue_insert_and_sort_MA\"");
    n->rec = rec;
    // New alignments mostly end after those already in the window: search from the back.
    window_node* after = q.last;
    // Equal nodes are passed too: with end2 of 10, 20, 20 and equal end1, a new 20 stops at the
    // 10. Null means the new node becomes first.
    while (after != nullptr && !before(after->rec->ma, ma))
        after = after->prev;
    n->prev = after;
    n->next = after != nullptr ? after->next : q.first;
    if (n->next != nullptr)
        n->next->prev = n;
    else
        q.last = n;
    if (after != nullptr)
        after->next = n;
    else
        q.first = n;
    return n;
}

void queue_extract_MA(window_queue& q, window_node* node)
{
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        q.first = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        q.last = node->prev;
    // The links are overwritten only after the steps above have read them; a later insertion may
    // reuse this node.
    node->prev = nullptr;
    node->rec = nullptr;
    node->next = q.free_nodes;
    q.free_nodes = node;
}
