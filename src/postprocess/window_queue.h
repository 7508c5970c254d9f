// The window queue of grouping: one node per alignment in the window, ordered
// by end2, then end1, increasing; a new node goes before nodes with equal end2
// and end1. The first node is the next alignment to leave the window.
// Freed nodes are kept on a free list for the queue's life.
#pragma once

#include <cstdint>

struct prod_and_cust;
struct MA;

struct window_node {
    window_node* prev = nullptr;
    window_node* next = nullptr;
    prod_and_cust* rec = nullptr;
};

struct window_queue {
    window_node* first = nullptr;
    window_node* last = nullptr;
    window_node* free_nodes = nullptr;  // linked through next
};

// Inserts a node for `ma` (whose record is `rec`) at its place.
window_node* queue_insert_and_sort_MA(window_queue& q, MA* ma, prod_and_cust* rec);

// Unlinks `node` and returns it to the free list.
void queue_extract_MA(window_queue& q, window_node* node);
