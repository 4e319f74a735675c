// The generic named tree: ordering, lookup, path resolution and deletion.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "layers/named_tree.h"
#include "platform/headless/headless_platform.h"
#include "script/murmur_hash.h"

namespace vx {
namespace {

// Follows the next links from first_child and collects the names in list order.
std::vector<std::string> ChildNames(const NamedNode& parent) {
    std::vector<std::string> names;
    for (const NamedNode* child = parent.first_child; child != nullptr; child = child->next) {
        names.push_back(child->name);
    }
    return names;
}

// Walks the list both ways and checks the count, so a broken link shows up in every test.
void ExpectConsistent(const NamedNode& parent) {
    int32_t forward = 0;
    const NamedNode* previous = nullptr;
    for (const NamedNode* child = parent.first_child; child != nullptr; child = child->next) {
        EXPECT_EQ(child->previous, previous);
        EXPECT_EQ(child->parent, &parent);
        if (previous != nullptr) {
            // Order keys must never decrease along the list. Equal keys may sit next to each
            // other.
            EXPECT_LE(previous->order_key, child->order_key);
        }
        previous = child;
        ++forward;
    }
    // The last node reached by the walk must be last_child, and the number of nodes walked must
    // equal child_count.
    EXPECT_EQ(parent.last_child, previous);
    EXPECT_EQ(parent.child_count, forward);
}

// Raises the caller's counter when it is destroyed, so a test can count which payloads a deletion
// released. The counter must outlive the payload.
struct CountingPayload : NodePayload {
    explicit CountingPayload(int& counter) : destroyed(counter) {}
    ~CountingPayload() override { ++destroyed; }
    int& destroyed;
};

// A new node goes after every sibling whose key is equal or smaller. Key 1 puts c first, the three
// nodes with key 5 keep their creation order a, b, e, and key 9 puts d last.
TEST(NamedTreeTest, EqualKeysKeepCreationOrderSmallerKeyGoesFirst) {
    NamedNode root;
    AddChildNode(root, "a", false, 5);
    AddChildNode(root, "b", false, 5);
    AddChildNode(root, "c", false, 1);
    AddChildNode(root, "d", false, 9);
    AddChildNode(root, "e", false, 5);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"c", "a", "b", "e", "d"}));
    ExpectConsistent(root);
}

// SetOrderKey takes the node out and inserts it again after the equal keys. Key 2 puts a after b,
// and key 0 puts it first.
TEST(NamedTreeTest, SetOrderKeyReinsertsAfterEqualKeys) {
    NamedNode root;
    NamedNode& a = AddChildNode(root, "a", false, 1);
    AddChildNode(root, "b", false, 2);
    AddChildNode(root, "c", false, 3);
    SetOrderKey(a, 2);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"b", "a", "c"}));
    SetOrderKey(a, 0);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b", "c"}));
    ExpectConsistent(root);
}

// The name hash is MurmurHash2 with seed 0 and its top bit cleared. For a group, the top bit is
// set instead.
TEST(NamedTreeTest, HashWordCarriesGroupBit) {
    const uint32_t hash = MurmurHash2(std::string_view("face"), 0) & 0x7FFFFFFFu;
    EXPECT_EQ(NodeNameHash("face", false), hash);
    EXPECT_EQ(NodeNameHash("face", true), hash | 0x80000000u);
}

// A group and a leaf may share a name. With Either, the group is found here because it was created
// first and so stands first among the equal keys. Matching is case-sensitive.
TEST(NamedTreeTest, LookupHonoursKind) {
    NamedNode root;
    NamedNode& group = AddChildNode(root, "x", true, 0);
    NamedNode& leaf = AddChildNode(root, "x", false, 0);
    EXPECT_EQ(FindChildNode(root, "x", NodeKind::Group), &group);
    EXPECT_EQ(FindChildNode(root, "x", NodeKind::Leaf), &leaf);
    EXPECT_EQ(FindChildNode(root, "x", NodeKind::Either), &group);
    EXPECT_EQ(FindChildNode(root, "X", NodeKind::Either), nullptr);
}

// A lookup either finds the node, or gives the parent group and the last component so the caller
// can create the node.
TEST(NamedTreeTest, PathLookupWalksGroups) {
    NamedNode root;
    NamedNode& w0 = AddChildNode(root, "W0", true, 1);
    NamedNode& face = AddChildNode(w0, "face", true, 0);
    NamedNode& eye = AddChildNode(face, "eye", false, 0);
    AddChildNode(w0, "leafy", false, 0);

    EXPECT_EQ(LookUpNodePath(root, "W0/face/eye", NodeKind::Leaf).node, &eye);
    EXPECT_EQ(LookUpNodePath(root, "W0/face", NodeKind::Group).node, &face);
    EXPECT_EQ(LookUpNodePath(root, "W0/face", NodeKind::Leaf).node, nullptr);

    // A leaf cannot stand for an intermediate group.
    const NodeLookup through_leaf = LookUpNodePath(root, "W0/leafy/x", NodeKind::Either);
    // When a path runs through a leaf, no parent is given, and missing_group names the component
    // that is not a group.
    EXPECT_EQ(through_leaf.node, nullptr);
    EXPECT_EQ(through_leaf.parent, nullptr);
    EXPECT_EQ(through_leaf.missing_group, "leafy");

    const NodeLookup missing_last = LookUpNodePath(root, "W0/nose", NodeKind::Either);
    EXPECT_EQ(missing_last.node, nullptr);
    EXPECT_EQ(missing_last.parent, &w0);
    EXPECT_EQ(missing_last.last_component, "nose");
}

// A missing final name returns nullptr with no report and no halt. A missing intermediate group
// reports code 100230 and sets halt.
TEST(NamedTreeTest, FindNodeReportsMissingGroupOnly) {
    platform::headless::HeadlessPlatform host;
    host.desktop.quiet = true;
    Engine engine(host.platform);
    NamedNode root;
    AddChildNode(root, "W0", true, 1);

    EXPECT_EQ(FindNode(engine, root, "W0/none", NodeKind::Either), nullptr);
    EXPECT_EQ(engine.errors.report_count, 0);
    EXPECT_FALSE(engine.state.halt);

    EXPECT_EQ(FindNode(engine, root, "W9/none", NodeKind::Either), nullptr);
    EXPECT_EQ(engine.errors.last_code, 100230u);
    EXPECT_TRUE(engine.state.halt);
}

// The parent group must already exist. Without W1, CreateNode gives nullptr and reports the same
// code as a missing group in FindNode.
TEST(NamedTreeTest, CreateNodeNeedsParent) {
    platform::headless::HeadlessPlatform host;
    host.desktop.quiet = true;
    Engine engine(host.platform);
    NamedNode root;
    AddChildNode(root, "W0", true, 1);
    NamedNode* made = CreateNode(engine, root, "W0/bg", false, 3);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parent->name, "W0");
    EXPECT_EQ(made->order_key, 3);
    EXPECT_EQ(CreateNode(engine, root, "W1/bg", false, 3), nullptr);
    EXPECT_EQ(engine.errors.last_code, 100230u);
}

// DestroyNode releases the group, every descendant and all three payloads. The sibling is left in
// place and the list stays consistent.
TEST(NamedTreeTest, DestroyReleasesSubtreeAndPayloads) {
    NamedNode root;
    int destroyed = 0;
    NamedNode& group = AddChildNode(root, "g", true, 0);
    group.payload = std::make_unique<CountingPayload>(destroyed);
    NamedNode& inner = AddChildNode(group, "inner", true, 0);
    inner.payload = std::make_unique<CountingPayload>(destroyed);
    AddChildNode(inner, "leaf", false, 0).payload = std::make_unique<CountingPayload>(destroyed);
    AddChildNode(root, "other", false, 1);

    DestroyNode(group);
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"other"}));
    ExpectConsistent(root);
}

// UnlinkNode hands ownership back to the caller and clears the parent link. ChildAt counts from 0
// and gives nullptr past the end.
TEST(NamedTreeTest, UnlinkKeepsNodeAlive) {
    NamedNode root;
    NamedNode& a = AddChildNode(root, "a", false, 0);
    AddChildNode(root, "b", false, 0);
    std::unique_ptr<NamedNode> owned = UnlinkNode(a);
    EXPECT_EQ(owned.get(), &a);
    EXPECT_EQ(a.parent, nullptr);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"b"}));
    ExpectConsistent(root);
    EXPECT_EQ(ChildAt(root, 0)->name, "b");
    EXPECT_EQ(ChildAt(root, 1), nullptr);
}

// A relative name is placed under the folder, while a leading colon ignores the folder. ".."
// removes one component and stops at the top, so "../../x" still gives "x". A trailing slash makes
// the kind Group and is dropped from the result. A lone "." is removed, but a name that only
// starts with a dot is kept.
TEST(NamedTreeTest, ResolvesNamesAgainstFolder) {
    struct Case {
        const char* name;
        const char* input;
        const char* folder;
        PathKind kind;
        const char* expected;
    };
    const Case cases[] = {
        {"plain name", "bg", "W0", PathKind::Leaf, "W0/bg"},
        {"plain name, empty folder", "bg", "", PathKind::Leaf, "bg"},
        {"plain name with space", "my bg", "W0", PathKind::Leaf, "W0/my bg"},
        {"dot-dot inside", "a/../b", "W0", PathKind::Leaf, "W0/b"},
        {"dot-dot above folder", "../x", "W0", PathKind::Leaf, "x"},
        {"dot-dot at the top", "../../x", "W0", PathKind::Leaf, "x"},
        {"absolute group", ":W1/face/", "W0", PathKind::Group, "W1/face"},
        {"absolute with slash", ":/W1/face", "W0", PathKind::Leaf, "W1/face"},
        {"dot component dropped", "./a", "W0", PathKind::Leaf, "W0/a"},
        {"dot name kept", ".hidden/a", "W0", PathKind::Leaf, "W0/.hidden/a"},
        {"leading slash dropped", "/a/b", "W0", PathKind::Leaf, "W0/a/b"},
        {"group below folder", "g/", "W0", PathKind::Group, "W0/g"},
        {"empty absolute", ":", "W0", PathKind::Leaf, ""},
        // 0x83 0x5C is one double-byte character whose trail byte is a backslash; 0x83 0x2F
        // is not valid Shift-JIS but its trail byte must still not split the name.
        {"trail byte is no slash", "a\x83/b", "W0", PathKind::Leaf, "W0/a\x83/b"},
    };
    // The kind and the resolved path are checked together, because a wrong kind can come with a
    // correct path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(ResolveNodePath(c.input, c.folder, SpacesInNames::Refused, out), c.kind);
        EXPECT_EQ(out, c.expected);
    }
}

// The refused path still leaves the resolved text in out. Only the kind, Invalid, and the reported
// code 100242 mark the failure. With Allowed, the same input is a Leaf.
TEST(NamedTreeTest, SpaceInPathComponentIsReported) {
    platform::headless::HeadlessPlatform host;
    host.desktop.quiet = true;
    Engine engine(host.platform);
    std::string out;
    EXPECT_EQ(ResolveNodePath(engine, "sub/my bg", "W0", SpacesInNames::Refused, out),
              PathKind::Invalid);
    EXPECT_EQ(engine.errors.last_code, 100242u);
    EXPECT_EQ(out, "W0/sub/my bg");
    EXPECT_EQ(ResolveNodePath(engine, "sub/my bg", "W0", SpacesInNames::Allowed, out),
              PathKind::Leaf);
    EXPECT_EQ(out, "W0/sub/my bg");
}

} // namespace
} // namespace vx
