/*
 * Files alignments under their end diagonal so that neighbouring diagonals can be reached quickly.
 * tree_insert_MA finds the nearest existing node, adds or reuses the node of the key, then links
 * the record and, for a new node, its two neighbours. tree_q_delete undoes this and takes the node
 * out of the tree once its last record leaves. A record must go through tree_q_delete before
 * free_record, because the free list reuses its next link. Both balancing routines start from a
 * temporary head node above the root, so the root is handled like any other child.
 */
#include "postprocess/diagonal_tree.h"

#include <algorithm>
#include <new>

#include "common/messages.h"

namespace {

// The tree's key: an alignment with end1 = 120 and end2 = 100 lies on diagonal 20.
int64_t end_diagonal(const MA* ma)
{
    return ma->end1 - ma->end2;
}

diag_node* take_node(diagonal_tree& tree, int64_t key)
{
    // The free list must advance before the node is reset, since the reset clears child[0], its
    // link. The reset also removes the balance and neighbours left from earlier use.
    diag_node* n = tree.free_nodes;
    if (n != nullptr)
        tree.free_nodes = n->child[0];
    else if ((n = new (std::nothrow) diag_node) == nullptr)
        allocation_failed("n", "\"new_avl_node\"");
    *n = diag_node{};
    n->key = key;
    return n;
}

// object and function serve only the failure message. The caller still has to set node and the
// list links.
prod_and_cust* take_record(diagonal_tree& tree, MA* ma, const char* object, const char* function)
{
    prod_and_cust* r = tree.free_records;
    if (r != nullptr)
        tree.free_records = r->next;
    else if ((r = new (std::nothrow) prod_and_cust) == nullptr)
        allocation_failed(object, function);
    *r = prod_and_cust{};
    r->ma = ma;
    return r;
}

// Double rotation at y, two levels heavier on side `heavy`, whose child x on
// that side leans the other way: x's inner child w takes y's place and the
// balances of x and y follow from w's. Returns w for the caller to link.
diag_node* rotate_double(diag_node* y, int heavy)
{
    const int light = 1 - heavy;
    const int s = heavy == 1 ? 1 : -1;
    diag_node* x = y->child[heavy];
    diag_node* w = x->child[light];
    x->child[light] = w->child[heavy];
    w->child[heavy] = x;
    y->child[heavy] = w->child[light];
    w->child[light] = y;
    // Say y's light subtree has height h. If w leans to the heavy side, x receives w's part of
    // height h and is level, while y receives the part of height h - 1 and leans to the light
    // side. The last case is the mirror image.
    if (w->balance == s) {
        x->balance = 0;
        y->balance = -s;
    } else if (w->balance == 0) {
        x->balance = y->balance = 0;
    } else {
        x->balance = s;
        y->balance = 0;
    }
    w->balance = 0;
    return w;
}

// Removes `node` from the AVL tree (it is known to be there).
void avl_delete(diagonal_tree& tree, diag_node* node)
{
    diag_node head;  // child[0] stands for the root link
    head.child[0] = tree.root;
    diag_node* pa[avl_max_height + 2];
    int da[avl_max_height + 2];
    int k = 0;
    diag_node* p = &head;
    int dir = 0;
    for (;;) {
        // Leaves index 256 free for the entry of the node that replaces p.
        if (k > avl_max_height)
            fatal_message("* Error : \"maximal avltree heigh exceeded, (try with -w 0 parameter)\"");
        pa[k] = p;
        da[k++] = dir;
        p = p->child[dir];
        if (p == node)
            break;
        dir = node->key > p->key;
    }

    // Without a right child, the left child, possibly null, moves up.
    if (p->child[1] == nullptr) {
        pa[k - 1]->child[da[k - 1]] = p->child[0];
    } else {
        // A right child without a left child is itself the next larger key. It takes over p's left
        // subtree and balance, and its right side is the one that shrank.
        diag_node* r = p->child[1];
        if (r->child[0] == nullptr) {
            r->child[0] = p->child[0];
            r->balance = p->balance;
            pa[k - 1]->child[da[k - 1]] = r;
            da[k] = 1;
            pa[k++] = r;
        } else {
            diag_node* s = nullptr;
            // Reserves p's place on the path for its successor, found only at the end of the
            // descent. Nodes are relinked rather than keys copied, so the node pointers of records
            // and the neighbour links stay valid.
            const int j = k++;
            for (;;) {
                if (k > avl_max_height)
                    fatal_message("* Error : \"maximal avltree heigh exceeded, (try with -w 0 parameter)\"");
                da[k] = 0;
                pa[k++] = r;
                s = r->child[0];
                if (s->child[0] == nullptr)
                    break;
                r = s;
            }
            // s must hand its right child to r before taking p's right subtree. Deleting 20 with
            // right child 30 and 25 below it puts 25 in 20's place.
            s->child[0] = p->child[0];
            r->child[0] = s->child[1];
            s->child[1] = p->child[1];
            s->balance = p->balance;
            pa[j - 1]->child[da[j - 1]] = s;
            da[j] = 1;
            pa[j] = s;
        }
    }

    // Retrace: the subtree on side da[k] of pa[k] lost one level.
    while (--k > 0) {
        diag_node* y = pa[k];
        const int shrunk = da[k];
        const int heavy = 1 - shrunk;
        const int s = heavy == 1 ? 1 : -1;
        y->balance += s;
        // It was level and now leans, so its height is unchanged and nothing above needs
        // adjusting. A balance of 0 instead means one level was lost, and the climb goes on.
        if (y->balance == s)
            break;
        if (y->balance != 2 * s)
            continue;
        diag_node* x = y->child[heavy];
        if (x->balance == -s) {
            pa[k - 1]->child[da[k - 1]] = rotate_double(y, heavy);
        } else {
            y->child[heavy] = x->child[shrunk];
            x->child[shrunk] = y;
            pa[k - 1]->child[da[k - 1]] = x;
            // With x level, the single rotation keeps the subtree's former height, so the climb
            // can stop; after the other rotations it is one level lower.
            if (x->balance == 0) {
                x->balance = -s;
                y->balance = s;
                break;
            }
            x->balance = y->balance = 0;
        }
    }
    tree.root = head.child[0];
}

}  // namespace

// The last node passed on each side is the direct neighbour in key order. With keys 10 and 30,
// asking for 20 gives 10, and asking for 5 also gives 10.
diag_node* nearest_node(const diagonal_tree& tree, int64_t key)
{
    diag_node* below = nullptr;
    diag_node* above = nullptr;
    for (diag_node* p = tree.root; p != nullptr;) {
        if (p->key == key)
            return p;
        if (p->key < key) {
            below = p;
            p = p->child[1];
        } else {
            above = p;
            p = p->child[0];
        }
    }
    return below != nullptr ? below : above;
}

diag_node* new_avl_node(diagonal_tree& tree, int64_t key)
{
    diag_node head;  // child[0] stands for the root link
    head.child[0] = tree.root;
    diag_node* z = &head;  // parent of y
    diag_node* y = tree.root;  // last node on the path with a non-zero balance
    diag_node* q = z;
    int dir = 0;
    int da[avl_max_height + 1];
    int k = 0;
    for (diag_node* p = y; p != nullptr; q = p, p = p->child[dir]) {
        if (key == p->key)
            return p;
        // Nodes below y are all level and can absorb the new level, so only y can reach a balance
        // of 2 or -2. The recorded directions therefore restart here.
        if (p->balance != 0) {
            z = q;
            y = p;
            k = 0;
        }
        if (k >= avl_max_height)
            fatal_message("* Error : \"maximal avl tree heigh exceeded, (try with -w 0 parameter)\\n\"");
        da[k++] = dir = key > p->key;
    }

    diag_node* n = take_node(tree, key);
    // In an empty tree q is the head and dir is 0, so this sets the root link.
    q->child[dir] = n;
    if (y == nullptr) {
        tree.root = head.child[0];
        return n;
    }

    k = 0;
    for (diag_node* p = y; p != n; p = p->child[da[k]], k++)
        p->balance += da[k] ? 1 : -1;

    diag_node* w = nullptr;
    if (y->balance == 2 || y->balance == -2) {
        const int heavy = y->balance > 0 ? 1 : 0;
        const int light = 1 - heavy;
        const int s = heavy == 1 ? 1 : -1;
        diag_node* x = y->child[heavy];
        // Either rotation restores the height the subtree had before the insertion, so no node
        // above y changes.
        if (x->balance == s) {
            w = x;
            y->child[heavy] = x->child[light];
            x->child[light] = y;
            x->balance = y->balance = 0;
        } else {
            w = rotate_double(y, heavy);
        }
        // The index is 0 when y is the left child and 1 otherwise; for the root, z is the head.
        z->child[y != z->child[0]] = w;
    }
    tree.root = head.child[0];
    return n;
}

// Overwrites both ends of the list, so the node's list must be empty.
prod_and_cust* new_data(diagonal_tree& tree, diag_node* node, MA* ma)
{
    prod_and_cust* r = take_record(tree, ma, "first", "\"new_data()\"");
    r->node = node;
    node->first = node->last = r;
    return r;
}

prod_and_cust* queue_push_and_sort_MA(diagonal_tree& tree, diag_node* node, MA* ma)
{
    prod_and_cust* r = take_record(tree, ma, "new_list_MA", "\"queue_push_and_sort_MA\"");
    r->node = node;
    // Searches from the tail, which is short when alignments arrive by increasing end2. A null
    // result means the record goes to the front.
    prod_and_cust* after = node->last;
    while (after != nullptr && after->ma->end2 > ma->end2)
        after = after->prev;
    r->prev = after;
    r->next = after != nullptr ? after->next : node->first;
    if (r->next != nullptr)
        r->next->prev = r;
    else
        node->last = r;
    if (after != nullptr)
        after->next = r;
    else
        node->first = r;
    return r;
}

prod_and_cust* tree_insert_MA(diagonal_tree& tree, MA* ma)
{
    const int64_t key = end_diagonal(ma);
    // Must precede new_avl_node; afterwards the search would find the new node itself.
    diag_node* nearest = nearest_node(tree, key);
    diag_node* node = new_avl_node(tree, key);
    if (node->first != nullptr)
        return queue_push_and_sort_MA(tree, node, ma);
    prod_and_cust* r = new_data(tree, node, ma);
    // nearest is the largest smaller key, so the new node fits between it and its higher
    // neighbour: 20 goes between 10 and 30. In the other branch no smaller key exists and the node
    // becomes the lowest.
    if (nearest != nullptr && nearest->key < key) {
        node->lower = nearest;
        node->higher = nearest->higher;
        if (nearest->higher != nullptr)
            nearest->higher->lower = node;
        nearest->higher = node;
    } else if (nearest != nullptr) {
        node->higher = nearest;
        node->lower = nearest->lower;
        if (nearest->lower != nullptr)
            nearest->lower->higher = node;
        nearest->lower = node;
    }
    return r;
}

prod_and_cust* tree_q_delete(diagonal_tree& tree, prod_and_cust* rec)
{
    diag_node* node = rec->node;
    if (rec->prev != nullptr)
        rec->prev->next = rec->next;
    else
        node->first = rec->next;
    if (rec->next != nullptr)
        rec->next->prev = rec->prev;
    else
        node->last = rec->prev;
    rec->prev = rec->next = nullptr;
    rec->node = nullptr;
    if (node->first == nullptr) {
        if (node->lower != nullptr)
            node->lower->higher = node->higher;
        if (node->higher != nullptr)
            node->higher->lower = node->lower;
        // Has to run before child[0] becomes the free-list link, as it still reads the node's
        // children.
        avl_delete(tree, node);
        node->child[0] = tree.free_nodes;
        tree.free_nodes = node;
    }
    return rec;
}

void free_record(diagonal_tree& tree, prod_and_cust* rec)
{
    rec->next = tree.free_records;
    tree.free_records = rec;
}

int tree_height(const diag_node* node)
{
    if (node == nullptr)
        return 0;
    return 1 + std::max(tree_height(node->child[0]), tree_height(node->child[1]));
}
