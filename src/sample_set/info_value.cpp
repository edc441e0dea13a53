/*
 * Builds, compares and prints information values held as a flat preorder vector of nodes.
 * InfoValueBuilder appends nodes, counts each one under the innermost open container, and records
 * a container's extent when it closes. children_of finds siblings by skipping whole subtrees
 * through extents, and equality uses it to pair children on an explicit stack. Printing needs only
 * the child counts. Every close() answers an earlier List or Map add: a container still open keeps
 * extent 1, which children_of would misread.
 */
#include "sample_set/info_value.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "util/float_text.hpp"

namespace tw {

void InfoValueBuilder::add(InfoNode node) {
  // The new node counts as a direct child of the innermost open container only, so counts stay
  // direct rather than total.
  if (!open_.empty()) ++value_.nodes_[open_.back()].children;
  // Counts passed in are reset: children grow only through later adds, and extent stays 1 until
  // close() sets it for a container.
  node.children = 0;
  node.extent = 1;
  bool container = node.kind == InfoKind::List || node.kind == InfoKind::Map;
  value_.nodes_.push_back(std::move(node));
  // Only containers are pushed; a leaf is complete as added.
  if (container) open_.push_back(value_.nodes_.size() - 1);
}

void InfoValueBuilder::close() {
  std::size_t start = open_.back();
  open_.pop_back();
  // The extent spans the container and every node added since it opened; e.g. a list added at
  // position 3 with two leaves closes at size 6, extent 6 - 3 = 3.
  value_.nodes_[start].extent = value_.nodes_.size() - start;
}

InfoValue InfoValueBuilder::finish() && { return std::move(value_); }

namespace {

// The positions of a container's direct children.
std::vector<std::size_t> children_of(const std::vector<InfoNode>& nodes, std::size_t at) {
  std::vector<std::size_t> out;
  out.reserve(nodes[at].children);
  // Siblings are reached by jumping over each child's subtree: in [outer, inner, a, b, c] with
  // inner holding a and b, outer's children sit at 1 and 1 + 3 = 4.
  std::size_t child = at + 1;
  for (std::size_t k = 0; k < nodes[at].children; ++k) {
    out.push_back(child);
    child += nodes[child].extent;
  }
  return out;
}

}  // namespace

bool operator==(const InfoValue& a, const InfoValue& b) {
  const auto& na = a.nodes_;
  const auto& nb = b.nodes_;
  // Two empty values are equal, and an empty value never equals a built one.
  if (na.empty() || nb.empty()) return na.empty() && nb.empty();
  // Pairs of positions still to compare, starting with the two roots; a heap stack rather than
  // recursion, so depth costs no native stack.
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, 0}};
  while (!stack.empty()) {
    auto [i, j] = stack.back();
    stack.pop_back();
    const InfoNode& x = na[i];
    const InfoNode& y = nb[j];
    if (x.kind != y.kind) return false;
    switch (x.kind) {
      case InfoKind::Null: break;
      case InfoKind::String:
        if (x.text != y.text) return false;
        break;
      case InfoKind::Int:
        if (x.int_value != y.int_value) return false;
        break;
      case InfoKind::Float:
        if (!(x.float_value == y.float_value)) return false;
        break;
      case InfoKind::List:
      case InfoKind::Map: {
        // Child counts must match before pairing; list children then pair by position.
        if (x.children != y.children) return false;
        std::vector<std::size_t> cx = children_of(na, i), cy = children_of(nb, j);
        if (x.kind == InfoKind::Map) {
          // Keys within a map are distinct, so sorted keys pair entries up.
          auto by_key = [](const std::vector<InfoNode>& nodes) {
            return [&nodes](std::size_t p, std::size_t q) { return nodes[p].key < nodes[q].key; };
          };
          std::sort(cx.begin(), cx.end(), by_key(na));
          std::sort(cy.begin(), cy.end(), by_key(nb));
        }
        for (std::size_t k = 0; k < cx.size(); ++k) {
          // After sorting, a differing key at the same rank means the key sets differ.
          if (x.kind == InfoKind::Map && na[cx[k]].key != nb[cy[k]].key) return false;
          stack.emplace_back(cx[k], cy[k]);
        }
        break;
      }
    }
  }
  return true;
}

// Each open container tracks how many of its children are written, which decides the separator and
// when its bracket closes.
void InfoValue::append_text(std::string& out) const {
  struct Open {
    InfoKind kind;
    std::size_t children;
    std::size_t written;
  };
  std::vector<Open> open;
  for (const InfoNode& node : nodes_) {
    if (!open.empty()) {
      Open& parent = open.back();
      if (parent.written++ > 0) out += ", ";
      if (parent.kind == InfoKind::Map) {
        out += '"';
        out += node.key;
        out += "\": ";
      }
    }
    switch (node.kind) {
      case InfoKind::Null: out += "null"; break;
      case InfoKind::String:
        out += '"';
        out += node.text;
        out += '"';
        break;
      case InfoKind::Int: out += std::to_string(node.int_value); break;
      case InfoKind::Float: append_float_text(out, node.float_value); break;
      case InfoKind::List:
      case InfoKind::Map:
        out += node.kind == InfoKind::List ? '[' : '{';
        open.push_back({node.kind, node.children, 0});
        break;
    }
    // Closing cascades: a leaf that completes several nested containers closes all of them, and an
    // empty container closes right after its opening bracket, giving [] or {}.
    while (!open.empty() && open.back().written == open.back().children) {
      out += open.back().kind == InfoKind::List ? ']' : '}';
      open.pop_back();
    }
  }
}

}  // namespace tw
