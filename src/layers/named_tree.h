// The generic named tree: layers, script threads, sounds and menus hang in trees of these nodes.
//
// A node has one name (one path component, Shift-JIS bytes, no "/"), a hash word (MurmurHash2
// of the name with seed 0 in the low 31 bits, bit 31 set for a group node), a signed order key
// and a payload owned by the node. Children form a doubly linked list in ascending order key;
// a child whose key equals existing keys goes after them, so equal keys keep creation order.
//
// Paths are "/"-separated and absolute below a tree's root (the root itself has no name);
// `ResolveNodePath` turns a script's name relative to a current folder into such a path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vx {

struct Engine;

inline constexpr uint32_t kGroupHashBit = 0x80000000u;

// What a tree carries in its nodes (a layer's record, a script thread's context, ...).
// Owned by the node and destroyed with it.
struct NodePayload {
    virtual ~NodePayload() = default;
};

struct NamedNode {
    NamedNode* first_child = nullptr;
    NamedNode* last_child = nullptr;
    NamedNode* previous = nullptr;
    NamedNode* next = nullptr;
    NamedNode* parent = nullptr; // null for a tree's root and for an unlinked node
    std::string name;            // one path component, Shift-JIS bytes
    uint32_t name_hash = 0;      // low 31 bits: hash of the name; bit 31: group node
    int32_t child_count = 0;
    int64_t order_key = 0;
    bool group = false;
    std::unique_ptr<NodePayload> payload;

    NamedNode() = default;
    NamedNode(const NamedNode&) = delete;
    NamedNode& operator=(const NamedNode&) = delete;
    // Destroys the children first, depth first in child order, then the payload.
    ~NamedNode();
};

// Which nodes a lookup accepts for its last component.
enum class NodeKind : uint8_t {
    Leaf = 0,
    Group = 1,
    Either = 2,
};

// The hash word of a name: 31-bit MurmurHash2, bit 31 for groups.
uint32_t NodeNameHash(std::string_view name, bool group);

// Creates a child of `parent` placed by its order key. Never fails (memory exhaustion ends
// the process, as everywhere in the engine). The caller makes sure no sibling has the name.
NamedNode& AddChildNode(NamedNode& parent, std::string_view name, bool group, int64_t order_key);

// Takes the node out of its parent's list; the node and its subtree stay alive.
// Returns the node as an owning pointer.
std::unique_ptr<NamedNode> UnlinkNode(NamedNode& node);

// Unlinks and destroys a node with its subtree (children depth first, in child order).
void DestroyNode(NamedNode& node);

// Moves a node among its siblings as if it had been created with the new key.
void SetOrderKey(NamedNode& node, int64_t order_key);

// The direct child with this name: compared by hash, length and bytes, the group bit
// required, required clear or ignored by `kind`.
NamedNode* FindChildNode(const NamedNode& parent, std::string_view name, NodeKind kind);

// The child at a position counted from the first child (0), or null.
NamedNode* ChildAt(const NamedNode& parent, int32_t position);

// Result of walking an absolute path from a root.
struct NodeLookup {
    NamedNode* node = nullptr;       // the node found, or null
    NamedNode* parent = nullptr;     // the group holding the last component, when it exists
    std::string_view missing_group;  // the intermediate component that does not exist
    std::string_view last_component; // the node's own name
};

// Walks `path` ("a/b/c") from `root`: every component but the last must name a group child;
// the last is matched by `kind`. Pure: reports nothing.
NodeLookup LookUpNodePath(const NamedNode& root, std::string_view path, NodeKind kind);

// The same, reporting error 100230 with the component when an intermediate group is missing.
// A missing last component gives null without a report.
NamedNode* FindNode(Engine& engine, const NamedNode& root, std::string_view path, NodeKind kind);

// Creates a node at an absolute path whose parent must exist (error 100230 names the
// missing component). The caller makes sure beforehand that no sibling of that name exists.
NamedNode* CreateNode(Engine& engine, NamedNode& root, std::string_view path, bool group,
                      int64_t order_key);

enum class PathKind : int8_t {
    Invalid = -1, // a component holds a space (error 100242)
    Leaf = 0,
    Group = 1, // the name ended with "/"
};

enum class SpacesInNames : uint8_t {
    Refused,
    Allowed,
};

// Resolves a script's node name against the current folder into an absolute path without a
// leading ":" (Shift-JIS aware: a trail byte is never taken for "/", "." or ":"):
//   - a name without "/", "." and ":" is folder + "/" + name (just the name for an empty
//     folder), a leaf, and may contain spaces;
//   - ":" or ":/" makes a name absolute, anything else is appended to the folder;
//   - "." components are dropped, ".." removes the last written component;
//   - a trailing "/" is removed and makes the result a group.
// On PathKind::Invalid `out` holds the working path for the error message.
PathKind ResolveNodePath(std::string_view name, std::string_view folder, SpacesInNames spaces,
                         std::string& out);

// The same, reporting error 100242 with the working path when a component holds a space.
PathKind ResolveNodePath(Engine& engine, std::string_view name, std::string_view folder,
                         SpacesInNames spaces, std::string& out);

} // namespace vx
