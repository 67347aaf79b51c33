// A projection set-up in memory: scenes of views over shared elements
// (elements.h), the set-up's uid, metadata and format version.
#pragma once

#include "keldo/prj/model/elements.h"

#include <memory>
#include <optional>
#include <set>

namespace keldo::prj::model
{

// An arrangement of views. The views are ordered by the address of the view
// object; an entry may be empty. A copy shares the view objects.
struct Scene
{
    Uid uid = generate_uid();
    std::optional<Metadata> metadata;
    std::set<std::shared_ptr<View>> views;
    std::optional<Size> size;
    double aspect_ratio = 1.0;
};

// Scene comparison: by uid when both uids are not nil; otherwise by the view
// sets (reference by reference, by address), then by the metadata. Scenes
// are equal when both uids are not nil and equal, or, when either is nil,
// when their metadata are equal and their view sets hold the same objects.
bool scene_less(const Scene& a, const Scene& b);
bool scene_equal(const Scene& a, const Scene& b);

struct Scene_less
{
    bool operator()(const Scene& a, const Scene& b) const { return scene_less(a, b); }
};

// A new set-up has a fresh random uid, no metadata, no scenes and version 1.0.0.
struct Setup
{
    Uid uid = generate_uid();
    std::optional<Setup_metadata> metadata;
    std::set<Scene, Scene_less> scenes;
    Version version;
};

} // namespace keldo::prj::model
