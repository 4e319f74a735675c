// The generic named tree.
#include "layers/named_tree.h"

#include "core/engine.h"
#include "core/sjis_text.h"
#include "script/murmur_hash.h"

namespace vx {

namespace {

void LinkAfter(NamedNode& parent, NamedNode* before, NamedNode& node) {
    node.parent = &parent;
    node.previous = before;
    // With no predecessor the node becomes the first child, so its successor is the old first
    // child, or null when the list was empty.
    node.next = before != nullptr ? before->next : parent.first_child;
    if (node.next != nullptr) {
        node.next->previous = &node;
    } else {
        // No successor means the node is now the last child, so the parent's tail pointer moves to
        // it.
        parent.last_child = &node;
    }
    if (before != nullptr) {
        before->next = &node;
    } else {
        parent.first_child = &node;
    }
    ++parent.child_count;
}

// Inserting before the first child with a greater key is the same as inserting after the
// last child whose key is not greater; searching from the back makes appends cheap.
void InsertByKey(NamedNode& parent, NamedNode& node) {
    NamedNode* before = parent.last_child;
    // The test is strictly greater, so the walk stops at the last child whose key is less than or
    // equal: a new key 5 among keys 1, 5, 5, 9 lands after both 5s. When every key is greater,
    // `before` ends null and LinkAfter puts the node first.
    while (before != nullptr && before->order_key > node.order_key) {
        before = before->previous;
    }
    LinkAfter(parent, before, node);
}

// Undoes LinkAfter by pointing the neighbours, or the parent's head and tail, past the node. A
// node without a parent (a root or an already unlinked node) is left as it is, so a second call
// does nothing.
void Unlink(NamedNode& node) {
    NamedNode* parent = node.parent;
    if (parent == nullptr) {
        return;
    }
    if (node.previous != nullptr) {
        node.previous->next = node.next;
    } else {
        parent->first_child = node.next;
    }
    if (node.next != nullptr) {
        node.next->previous = node.previous;
    } else {
        parent->last_child = node.previous;
    }
    --parent->child_count;
    // Clearing all three links leaves the node ready for InsertByKey to link it again, as
    // SetOrderKey does.
    node.parent = nullptr;
    node.previous = nullptr;
    node.next = nullptr;
}

bool Matches(const NamedNode& node, uint32_t hash31, std::string_view name, NodeKind kind) {
    // The group bit is masked off the stored word, so the hash and byte comparison find the name
    // whatever its kind; the switch below then applies the leaf or group requirement.
    if ((node.name_hash & ~kGroupHashBit) != hash31 || node.name != name) {
        return false;
    }
    switch (kind) {
    case NodeKind::Leaf:
        return (node.name_hash & kGroupHashBit) == 0;
    case NodeKind::Group:
        return (node.name_hash & kGroupHashBit) != 0;
    case NodeKind::Either:
        return true;
    }
    // A value outside the three kinds matches nothing.
    return false;
}

// Splits off the text before the last "/" of a path (a trail byte is never a separator).
std::size_t LastSeparator(std::string_view path) {
    std::size_t last = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The byte after a Shift-JIS lead byte is skipped, so a trail byte equal to '/' is never
        // taken for a separator; the scanners below use the same rule.
        if (IsSjisLeadByte(static_cast<unsigned char>(path[i]))) {
            ++i;
        } else if (path[i] == '/') {
            last = i;
        }
    }
    return last;
}

std::size_t NextSeparator(std::string_view path, std::size_t from) {
    for (std::size_t i = from; i < path.size(); ++i) {
        if (IsSjisLeadByte(static_cast<unsigned char>(path[i]))) {
            ++i;
        } else if (path[i] == '/') {
            return i;
        }
    }
    return std::string_view::npos;
}

bool HasPathCharacters(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (IsSjisLeadByte(byte)) {
            ++i;
        } else if (byte == '/' || byte == '.' || byte == ':') {
            return true;
        }
    }
    return false;
}

bool HasSpace(std::string_view component) {
    for (std::size_t i = 0; i < component.size(); ++i) {
        const auto byte = static_cast<unsigned char>(component[i]);
        if (IsSjisLeadByte(byte)) {
            ++i;
        } else if (byte == ' ') {
            return true;
        }
    }
    return false;
}

// Removes the last component already written to `out`, with its separator.
void DropLastComponent(std::string& out) {
    std::string_view written = out;
    if (!written.empty() && written.back() == '/') {
        written.remove_suffix(1);
    }
    const std::size_t separator = LastSeparator(written);
    // Keeps everything up to and including the separator before the last component. For example,
    // "a/b/" is trimmed to "a/b", the separator is found at 1, and out becomes "a/". With no
    // separator left, as for "a/", out becomes empty, and an empty out stays empty.
    out.resize(separator == std::string_view::npos ? 0 : separator + 1);
}

} // namespace

// Each delete runs this destructor on the child, so the subtree goes depth first in child order.
// This node is not unlinked from its own parent here; DestroyNode unlinks it before deleting.
NamedNode::~NamedNode() {
    NamedNode* child = first_child;
    while (child != nullptr) {
        NamedNode* next_child = child->next;
        delete child;
        child = next_child;
    }
}

uint32_t NodeNameHash(std::string_view name, bool group) {
    // Bit 31 of the hash is cleared to make room for the group flag, so two names whose hashes
    // differ only in that bit share a hash word.
    const uint32_t hash = MurmurHash2(name, 0) & ~kGroupHashBit;
    return group ? (hash | kGroupHashBit) : hash;
}

NamedNode& AddChildNode(NamedNode& parent, std::string_view name, bool group, int64_t order_key) {
    // The node is allocated here and owned through its parent's list until UnlinkNode hands it
    // back as a unique_ptr.
    auto* node = new NamedNode;
    node->name.assign(name);
    node->name_hash = NodeNameHash(name, group);
    node->group = group;
    node->order_key = order_key;
    InsertByKey(parent, *node);
    return *node;
}

std::unique_ptr<NamedNode> UnlinkNode(NamedNode& node) {
    Unlink(node);
    // Dropping the returned pointer deletes the node together with its whole subtree.
    return std::unique_ptr<NamedNode>(&node);
}

void DestroyNode(NamedNode& node) {
    UnlinkNode(node).reset();
}

void SetOrderKey(NamedNode& node, int64_t order_key) {
    NamedNode* parent = node.parent;
    // The key is stored even for an unlinked node. A linked node is taken out and inserted again,
    // so among equal keys it goes after the others, as a freshly created node would.
    node.order_key = order_key;
    if (parent == nullptr) {
        return;
    }
    Unlink(node);
    InsertByKey(*parent, node);
}

NamedNode* FindChildNode(const NamedNode& parent, std::string_view name, NodeKind kind) {
    // The hash is computed once without the group bit, so the same value works for every kind. The
    // first match in list order wins; AddChildNode does not check for duplicate names, so with two
    // equal names the one with the lower key is returned.
    const uint32_t hash31 = MurmurHash2(name, 0) & ~kGroupHashBit;
    for (NamedNode* child = parent.first_child; child != nullptr; child = child->next) {
        if (Matches(*child, hash31, name, kind)) {
            return child;
        }
    }
    return nullptr;
}

NamedNode* ChildAt(const NamedNode& parent, int32_t position) {
    // The position is checked against child_count, then the list is walked one node at a time, so
    // the cost grows with the position.
    if (position < 0 || position >= parent.child_count) {
        return nullptr;
    }
    NamedNode* child = parent.first_child;
    for (int32_t i = 0; i < position && child != nullptr; ++i) {
        child = child->next;
    }
    return child;
}

NodeLookup LookUpNodePath(const NamedNode& root, std::string_view path, NodeKind kind) {
    NodeLookup result;
    const NamedNode* current = &root;
    std::size_t start = 0;
    for (;;) {
        const std::size_t separator = NextSeparator(path, start);
        if (separator == std::string_view::npos) {
            // The const is dropped so that CreateNode can add a child to the parent it gets back.
            // An empty last component, as for "" or a path ending in "/", is looked up as an empty
            // name.
            result.parent = const_cast<NamedNode*>(current);
            result.last_component = path.substr(start);
            result.node = FindChildNode(*current, result.last_component, kind);
            return result;
        }
        const std::string_view component = path.substr(start, separator - start);
        // An intermediate component must name a group; a leaf with the same name does not count.
        // The walk stops at the first missing group with node and parent left null.
        const NamedNode* group = FindChildNode(*current, component, NodeKind::Group);
        if (group == nullptr) {
            result.missing_group = component;
            return result;
        }
        current = group;
        start = separator + 1;
    }
}

NamedNode* FindNode(Engine& engine, const NamedNode& root, std::string_view path, NodeKind kind) {
    const NodeLookup lookup = LookUpNodePath(root, path, kind);
    // A null parent is the only sign of a missing intermediate group. The fatal report is made,
    // and the null node is still returned.
    if (lookup.parent == nullptr) {
        ReportError(engine, ErrorCode::PathComponentMissing, Severity::Fatal,
                    {std::string(lookup.missing_group)},
                    "node path " + std::string(path) + ": a group on the way does not exist");
    }
    return lookup.node;
}

NamedNode* CreateNode(Engine& engine, NamedNode& root, std::string_view path, bool group,
                      int64_t order_key) {
    const NodeLookup lookup = LookUpNodePath(root, path, NodeKind::Either);
    if (lookup.parent == nullptr) {
        ReportError(engine, ErrorCode::PathComponentMissing, Severity::Fatal,
                    {std::string(lookup.missing_group)},
                    "creating node " + std::string(path) + ": a group on the way does not exist");
        return nullptr;
    }
    // Only the parent from the lookup is used; a node that already has this name is not checked
    // for.
    return &AddChildNode(*lookup.parent, lookup.last_component, group, order_key);
}

PathKind ResolveNodePath(std::string_view name, std::string_view folder, SpacesInNames spaces,
                         std::string& out) {
    out.clear();
    // A plain name skips component splitting, so spaces pass here whatever `spaces` says. For
    // example, "bg" in folder "main" gives the leaf "main/bg".
    if (!HasPathCharacters(name)) {
        if (!folder.empty()) {
            out.assign(folder);
            out += '/';
        }
        out.append(name);
        return PathKind::Leaf;
    }
    std::string working;
    // ":/x" and ":x" both give "x" and ignore the folder, while "/x" without ":" stays relative,
    // so "/x" in "main" gives "main/x".
    if (name.starts_with(":/")) {
        working.assign(name.substr(2));
    } else if (name.starts_with(':')) {
        working.assign(name.substr(1));
    } else {
        std::string_view rest = name;
        if (rest.starts_with('/')) {
            rest.remove_prefix(1);
        }
        working.assign(folder);
        if (!folder.empty()) {
            working += '/';
        }
        working.append(rest);
    }
    std::size_t start = 0;
    while (start < working.size()) {
        const std::size_t separator = NextSeparator(working, start);
        const bool ends_with_slash = separator != std::string_view::npos;
        const std::size_t end = ends_with_slash ? separator : working.size();
        const std::string_view component = std::string_view(working).substr(start, end - start);
        if (spaces == SpacesInNames::Refused && HasSpace(component)) {
            // `out` gets the whole working path, not just the part resolved so far.
            out = working;
            return PathKind::Invalid;
        }
        // "." and ".." act only when a "/" follows them. A final one is kept as an ordinary name,
        // so "a/.." with an empty folder gives the leaf "a/..".
        if (component == "." && ends_with_slash) {
            // "./" stays where it is.
        } else if (component == ".." && ends_with_slash) {
            // For example, "../x" in folder "main" becomes "main/../x": "main/" is written, ".."
            // drops it to "", and "x" follows, giving "x". A ".." at the top leaves out empty.
            DropLastComponent(out);
        } else {
            out.append(component);
            if (ends_with_slash) {
                out += '/';
            }
        }
        if (!ends_with_slash) {
            break;
        }
        start = separator + 1;
    }
    // For example, "fx/" in "main" ends as "main/fx/" and becomes the group "main/fx". With an
    // empty folder, "./" leaves out empty and yields an empty leaf path.
    if (!out.empty() && out.back() == '/') {
        out.pop_back();
        return PathKind::Group;
    }
    return PathKind::Leaf;
}

PathKind ResolveNodePath(Engine& engine, std::string_view name, std::string_view folder,
                         SpacesInNames spaces, std::string& out) {
    const PathKind kind = ResolveNodePath(name, folder, spaces, out);
    if (kind == PathKind::Invalid) {
        ReportError(engine, ErrorCode::NodeNameInvalid, Severity::Fatal, {out},
                    "node name " + out + ": a path component contains a space");
    }
    return kind;
}

} // namespace vx
