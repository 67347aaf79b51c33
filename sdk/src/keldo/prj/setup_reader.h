// Reads projection set-up files, and gathers the scenes of model set-ups
// into one set-up in which every shared element exists once.
#pragma once

#include "keldo/prj/model/setup.h"

#include <boost/filesystem/path.hpp>

#include <memory>
#include <set>

namespace keldo::prj
{

class Setup_reader
{
  public:
    // The set-up in the file, by its extension (case-sensitive): ".json" the
    // JSON form, ".kbs" the binary form. A missing path, a path without
    // extension and any other extension give the default set-up (fresh uid,
    // version 1.0.0, no scenes); a damaged ".kbs" gives what parsed. JSON
    // errors are thrown (setup_from_json), as are file-system errors other
    // than "not found". Touches no reader state.
    static std::unique_ptr<model::Setup> read(const boost::filesystem::path& path);

    // Gathering: each scene of the set-up, in its order, with add_scene.
    // Pooling replaces the links inside the set-up's own elements. With
    // strip, every scene and every element it reaches loses its uid as it is
    // gathered (in the set-up's own objects too), so that elements pool by
    // content alone; the message builder then gives each a fresh uid.
    void add_setup(const model::Setup& setup, bool strip = false);
    // The same, keeping only complete views: a view with an intrinsic, an
    // extrinsic and a camera whose intrinsic, extrinsic and imagery are set.
    void add_complete_views(const model::Setup& setup);
    // Adds a copy of the scene unless an equal scene is gathered already; its
    // views are pooled. Without complete_only every view is kept, and empty
    // links (a missing view, or a view's or camera's missing element) stay
    // empty and unpooled.
    void add_scene(const model::Scene& scene, bool complete_only, bool strip = false);

    // The pooled link that replaces a referrer's link: the pooled element
    // equal to it (in practice, of the same uid), or the element itself,
    // pooled with the elements it links. Empty links stay empty.
    // An element already pooled keeps its uid; strip clears the uid of one
    // that is new to the pool before it is pooled.
    std::shared_ptr<model::View> pool_view(const std::shared_ptr<model::View>& view, bool strip = false);
    std::shared_ptr<model::Camera> pool_camera(const std::shared_ptr<model::Camera>& camera,
                                               bool strip = false);
    std::shared_ptr<model::Extrinsic> pool_extrinsic(const std::shared_ptr<model::Extrinsic>& extrinsic,
                                                     bool strip = false);
    std::shared_ptr<model::Intrinsic> pool_intrinsic(const std::shared_ptr<model::Intrinsic>& intrinsic,
                                                     bool strip = false);

    // A new set-up (fresh uid, version 1.0.0, the metadata "Keldo Projection
    // Setup" with an empty description and date 0) with the gathered scenes,
    // which share the pooled elements.
    std::unique_ptr<model::Setup> build_setup() const;

  private:
    // The imagery pool's order: the model's (by uid) when both uids are set;
    // otherwise by source, then metadata. The model orders imageries by uid
    // alone, under which every stripped imagery would be the same one.
    struct Imagery_less
    {
        bool operator()(const std::shared_ptr<model::Imagery>& a,
                        const std::shared_ptr<model::Imagery>& b) const;
    };

    template <typename T> using Pool = std::set<std::shared_ptr<T>, model::Element_less>;

    Pool<model::Extrinsic> extrinsics_;
    Pool<model::Intrinsic> intrinsics_;
    std::set<std::shared_ptr<model::Imagery>, Imagery_less> imageries_;
    Pool<model::Photometric> photometrics_;
    Pool<model::Camera> cameras_;
    Pool<model::View> views_;
    std::set<model::Scene, model::Scene_less> scenes_;
};

} // namespace keldo::prj
