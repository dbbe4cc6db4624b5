// The rows of a list control in a weight-balanced tree by position: each
// side of a node holds at most three times the rows of the other (counting
// one more on each side), restored by one single or double rotation after
// each insert or delete, so the tree stays within about twice the height of
// a perfect one and most walks are as short as a binary search.
#include "controls/listview_rows.h"

namespace veltrane::platform {

namespace {

constexpr int kDelta = 3; // how much heavier one side may be
constexpr int kRatio = 2; // past which a rotation has to be a double one

} // namespace

void RowList::recount(Link link)
{
    Node& counted = node(link);
    counted.size = size_of(counted.left) + size_of(counted.right) + 1;
}

RowList::Link RowList::rotate_left(Link link)
{
    Link raised = node(link).right;
    node(link).right = node(raised).left;
    recount(link);
    node(raised).left = link;
    recount(raised);
    return raised;
}

RowList::Link RowList::rotate_right(Link link)
{
    Link raised = node(link).left;
    node(link).left = node(raised).right;
    recount(link);
    node(raised).right = link;
    recount(raised);
    return raised;
}

// After one row was added to or taken from one side of the node.
RowList::Link RowList::rebalance(Link link)
{
    recount(link);
    Link left = node(link).left;
    Link right = node(link).right;
    if (weight_of(right) > kDelta * weight_of(left)) {
        if (weight_of(node(right).left) >= kRatio * weight_of(node(right).right))
            node(link).right = rotate_right(right);
        return rotate_left(link);
    }
    if (weight_of(left) > kDelta * weight_of(right)) {
        if (weight_of(node(left).right) >= kRatio * weight_of(node(left).left))
            node(link).left = rotate_left(left);
        return rotate_right(link);
    }
    return link;
}

// From the bottom of the walk up, after a row was added or taken at its
// end; only where a node is out of balance does anything move.
void RowList::rebalance_walk()
{
    for (auto slot = walked_.rbegin(); slot != walked_.rend(); ++slot)
        **slot = rebalance(**slot);
}

// Takes the first node out of the subtree, which keeps the rest.
RowList::Link RowList::take_first(Link link, Link& first)
{
    if (node(link).left == kNone) {
        first = link;
        return node(link).right;
    }
    node(link).left = take_first(node(link).left, first);
    return rebalance(link);
}

RowList::Link RowList::take_last(Link link, Link& last)
{
    if (node(link).right == kNone) {
        last = link;
        return node(link).left;
    }
    node(link).right = take_last(node(link).right, last);
    return rebalance(link);
}

// The two sides of a deleted node, joined under the neighbour of that node
// from the heavier side.
RowList::Link RowList::join(Link left, Link right)
{
    if (left == kNone)
        return right;
    if (right == kNone)
        return left;
    Link middle = kNone;
    if (size_of(left) > size_of(right))
        left = take_last(left, middle);
    else
        right = take_first(right, middle);
    node(middle).left = left;
    node(middle).right = right;
    return rebalance(middle);
}

RowList::Link RowList::new_node(Row added)
{
    if (unused_.empty()) {
        nodes_.emplace_back();
        rows_.push_back(std::move(added));
        return static_cast<Link>(nodes_.size() - 1);
    }
    Link place = unused_.back();
    unused_.pop_back();
    node(place) = Node {};
    row(place) = std::move(added);
    return place;
}

RowList::Link RowList::node_at(int index) const
{
    Link link = root_;
    for (;;) {
        const Node& shown = node(link);
        int left = size_of(shown.left);
        if (index == left)
            return link;
        if (index < left) {
            link = shown.left;
        } else {
            index -= left + 1;
            link = shown.right;
        }
    }
}

void RowList::insert(int index, Row row)
{
    Link added = new_node(std::move(row));
    walked_.clear();
    Link* slot = &root_;
    while (*slot != kNone) {
        walked_.push_back(slot);
        Node& shown = node(*slot);
        int left = size_of(shown.left);
        if (index <= left) {
            slot = &shown.left;
        } else {
            index -= left + 1;
            slot = &shown.right;
        }
    }
    *slot = added;
    rebalance_walk();
}

void RowList::erase(int index)
{
    walked_.clear();
    Link* slot = &root_;
    for (;;) {
        Node& shown = node(*slot);
        int left = size_of(shown.left);
        if (index == left)
            break;
        walked_.push_back(slot);
        if (index < left) {
            slot = &shown.left;
        } else {
            index -= left + 1;
            slot = &shown.right;
        }
    }
    Link gone = *slot;
    *slot = join(node(gone).left, node(gone).right);
    row(gone) = Row {};
    unused_.push_back(gone);
    rebalance_walk();
}

void RowList::clear()
{
    nodes_.clear();
    rows_.clear();
    unused_.clear();
    root_ = kNone;
}

std::vector<RowList::Link> RowList::path_to(int first) const
{
    std::vector<Link> path;
    Link link = root_;
    while (link != kNone) {
        const Node& shown = node(link);
        int left = size_of(shown.left);
        if (first <= left)
            path.push_back(link);
        if (first == left)
            break;
        if (first < left) {
            link = shown.left;
        } else {
            first -= left + 1;
            link = shown.right;
        }
    }
    return path;
}

} // namespace veltrane::platform
