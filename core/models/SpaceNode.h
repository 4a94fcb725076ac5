// One node of a disk-map tree: a file or folder with its parent, size, child count and depth.
// The database assigns the id; children refer to it.
#pragma once

#include "database/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova {

struct SpaceNode {
    // Empty until the row is inserted; didInsert then fills it, so a parent has to be stored
    // before its children can be given their parentId.
    std::optional<int64_t> id;
    std::string sessionId;
    // The id of the parent's row; empty for a node without a parent.
    std::optional<int64_t> parentId;
    std::string path;
    std::string name;
    bool isDir = false;
    int64_t bytes = 0;
    int64_t childCount = 0;
    int64_t depth = 0;
    // The underscore is there because protected is a C++ keyword; the column is still named
    // "protected".
    bool protected_ = false;
    // The constructor forces this to false for a protected node, but the field is public, so code
    // that sets it later has to keep that rule itself.
    bool selected = false;

    SpaceNode() = default;
    // A protected node is never selected.
    SpaceNode(std::string sessionId_, std::optional<int64_t> parentId_, std::string path_, std::string name_,
              bool isDir_, int64_t bytes_, int64_t childCount_, int64_t depth_, bool isProtected_, bool selected_)
        : sessionId(std::move(sessionId_)), parentId(parentId_), path(std::move(path_)), name(std::move(name_)),
          isDir(isDir_), bytes(bytes_), childCount(childCount_), depth(depth_), protected_(isProtected_),
          selected(selected_ && !isProtected_) {}

    void didInsert(int64_t rowId) { id = rowId; }
    // Compares the id too, so a node before its insert differs from the same node after it.
    bool operator==(const SpaceNode&) const = default;

    static constexpr std::string_view databaseTableName = "space_node";
    static constexpr auto columns() {
        return std::tuple{column("id", &SpaceNode::id),         column("session_id", &SpaceNode::sessionId),
                          column("parent_id", &SpaceNode::parentId), column("path", &SpaceNode::path),
                          column("name", &SpaceNode::name),     column("is_dir", &SpaceNode::isDir),
                          column("bytes", &SpaceNode::bytes),   column("child_count", &SpaceNode::childCount),
                          column("depth", &SpaceNode::depth),   column("protected", &SpaceNode::protected_),
                          column("selected", &SpaceNode::selected)};
    }
};

} // namespace kestrova
