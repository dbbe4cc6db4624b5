// The list control's rows by position, in a weight-balanced tree that
// counts the rows under each node: reaching, inserting and deleting the row
// at an index, and finding a sorted row's place, cost a walk down the tree,
// so that a list of tens of thousands of rows fills in n log n.
#pragma once

#include "controls/listview_collation.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::platform {

struct Row {
    SortKey key; // the text's place in the list's order
    std::u16string text;
    LPARAM tag = 0;
    bool selected = false;
};

class RowList {
public:
    int size() const { return size_of(root_); }
    // index is in [0, size()); the reference holds until the next insert.
    Row& operator[](int index) { return row(node_at(index)); }
    const Row& operator[](int index) const { return row(node_at(index)); }

    // index is in [0, size()].
    void insert(int index, Row row);
    void erase(int index);
    void clear();

    // Inserts the row before the first row that comes_first(shown, row) is
    // false for, given that it is true for every row before that and false
    // for every row after, in one walk down the tree. Returns its index.
    template <typename Predicate>
    int insert_sorted(Row row, Predicate comes_first);

    // Calls visit(index, row) for the rows from first on, in order, until it
    // answers false or the rows run out. visit must leave the list alone.
    template <typename Visit>
    void visit_from(int first, Visit visit) const;

private:
    // Nodes are places in two vectors, the tree's links in one and the rows
    // in the other, so that rows cost no allocation of their own, a refill
    // reuses the places of the rows cleared, and a walk through the tree
    // reads little memory.
    using Link = int32_t;
    static constexpr Link kNone = -1;
    struct Node {
        int size = 1; // the rows of this subtree
        Link left = kNone;
        Link right = kNone;
    };

    Node& node(Link link) { return nodes_[static_cast<size_t>(link)]; }
    const Node& node(Link link) const { return nodes_[static_cast<size_t>(link)]; }
    Row& row(Link link) { return rows_[static_cast<size_t>(link)]; }
    const Row& row(Link link) const { return rows_[static_cast<size_t>(link)]; }
    int size_of(Link link) const { return link == kNone ? 0 : node(link).size; }
    int weight_of(Link link) const { return size_of(link) + 1; }
    void recount(Link link);
    Link rotate_left(Link link);
    Link rotate_right(Link link);
    Link rebalance(Link link);
    void rebalance_walk();
    Link take_first(Link link, Link& first);
    Link take_last(Link link, Link& last);
    Link join(Link left, Link right);

    Link new_node(Row row);
    Link node_at(int index) const;
    // The nodes from the one at index first up to the root where the walk
    // down went left: the rows that follow, nearest on top.
    std::vector<Link> path_to(int first) const;

    std::vector<Node> nodes_;
    std::vector<Row> rows_;    // by the same places
    std::vector<Link> unused_; // places of deleted rows
    Link root_ = kNone;
    // The links an insert or delete went through, top first. A walk starts
    // after its new node has its place, so that they stay valid.
    std::vector<Link*> walked_;
};

template <typename Predicate>
int RowList::insert_sorted(Row row, Predicate comes_first)
{
    Link added = new_node(std::move(row));
    const Row& adding = this->row(added);
    walked_.clear();
    int index = 0;
    Link* slot = &root_;
    while (*slot != kNone) {
        walked_.push_back(slot);
        Node& shown = node(*slot);
        if (comes_first(std::as_const(this->row(*slot)), adding)) {
            index += size_of(shown.left) + 1;
            slot = &shown.right;
        } else {
            slot = &shown.left;
        }
    }
    *slot = added;
    rebalance_walk();
    return index;
}

template <typename Visit>
void RowList::visit_from(int first, Visit visit) const
{
    if (first < 0 || first >= size())
        return;
    std::vector<Link> pending = path_to(first);
    for (int index = first; !pending.empty(); ++index) {
        Link link = pending.back();
        pending.pop_back();
        if (!visit(index, row(link)))
            return;
        const Node& shown = node(link);
        for (Link next = shown.right; next != kNone; next = node(next).left)
            pending.push_back(next);
    }
}

} // namespace veltrane::platform
