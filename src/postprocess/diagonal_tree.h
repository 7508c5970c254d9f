// The diagonal tree of grouping: an AVL tree of the end diagonals (end1 - end2)
// of the alignments in the window. Each node holds the prod_and_cust records of
// the alignments ending on its diagonal, ordered by end2 increasing, and links
// to the nodes of the next lower and next higher diagonal present, so the nodes
// also form a sorted doubly linked list.
//
// A tree belongs to one strand worker's grouping state; nothing is shared.
// Freed nodes and records go to free lists kept for the tree's life, so a pass
// allocates only while its window grows beyond what earlier passes used.
#pragma once

#include <cstdint>

#include "common/records.h"

struct prod_and_cust;
struct window_node;
struct diag_node;

// The four best partners of one side, by decreasing link value; among equal
// values the older entry stays first. Entry 0 is the best partner.
struct table_MA {
    int n = 0;
    int64_t value[4] = {};
    prod_and_cust* partner[4] = {};
};

// One alignment in the window.
struct prod_and_cust {
    MA* ma = nullptr;
    // Found when first asked for (few records are): the MA's chain does not
    // change while its record lives.
    tuple* last_tuple = nullptr;
    prod_and_cust* prev = nullptr;  // in its diagonal's list
    prod_and_cust* next = nullptr;
    diag_node* node = nullptr;
    window_node* qnode = nullptr;
    table_MA customer;
    table_MA producer;
};

struct diag_node {
    int64_t key = 0;
    diag_node* child[2] = {nullptr, nullptr};
    int balance = 0;  // height of right subtree minus left, -1..1
    diag_node* lower = nullptr;   // next lower diagonal present
    diag_node* higher = nullptr;  // next higher diagonal present
    prod_and_cust* first = nullptr;
    prod_and_cust* last = nullptr;
};

// Paths are at most this many nodes long; a longer one ends the run.
inline constexpr int avl_max_height = 255;

struct diagonal_tree {
    diag_node* root = nullptr;
    diag_node* free_nodes = nullptr;       // linked through child[0]
    prod_and_cust* free_records = nullptr;  // linked through next
};

// The node with `key`; else the one with the largest smaller key; else the one
// with the smallest larger key; else none.
diag_node* nearest_node(const diagonal_tree& tree, int64_t key);

// The node of `key`, created (with an empty list, not yet in the sorted list)
// when absent.
diag_node* new_avl_node(diagonal_tree& tree, int64_t key);

// First record of a new node.
prod_and_cust* new_data(diagonal_tree& tree, diag_node* node, MA* ma);

// A new record in a node that already has some, after those with equal end2.
prod_and_cust* queue_push_and_sort_MA(diagonal_tree& tree, diag_node* node, MA* ma);

// A new record for `ma` on its end diagonal, the node created and linked into
// the sorted list when needed. The record's tables are empty.
prod_and_cust* tree_insert_MA(diagonal_tree& tree, MA* ma);

// Takes `rec` out of its diagonal's list, removes the node when its list
// becomes empty, and returns `rec` (not freed).
prod_and_cust* tree_q_delete(diagonal_tree& tree, prod_and_cust* rec);

// Returns a record taken out of the tree to the free list.
void free_record(diagonal_tree& tree, prod_and_cust* rec);

// Depth of the tree (for tests of the balance).
int tree_height(const diag_node* node);
