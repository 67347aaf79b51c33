// Turns a model set-up into the set-up message: writes every element that a
// scene reaches, each once, into the message's flat lists in ascending uid
// order, with references by uid and angles in degrees. An element without a
// uid gets a fresh one, kept in the model; a camera without a photometric
// gets a default one (a constant mask of 1.0), kept as well. An empty link
// leaves its reference field out.
#pragma once

#include "keldo/pb/projection/Setup.pb.h"
#include "keldo/prj/model/setup.h"

#include <set>
#include <string>

namespace keldo::prj
{

// The element's 16 uid bytes, after giving a nil uid a fresh random one.
template <typename T> std::string uid_bytes(T& element)
{
    if (element.uid.is_nil())
        element.uid = model::generate_uid();
    return std::string(reinterpret_cast<const char*>(element.uid.data), sizeof element.uid.data);
}

class Setup_message_builder
{
  public:
    // The builder keeps references into the set-up until it converts again,
    // so it must not outlive it.
    pb::projection::Setup build(model::Setup& setup);

    // One element each, appended to the message; the elements they reach are
    // collected for the later steps.
    void add_scene(const model::Scene& scene, pb::projection::Setup& message);
    void add_view(model::View& view, pb::projection::Setup& message);
    void add_camera(model::Camera& camera, pb::projection::Setup& message);
    void add_intrinsic(model::Intrinsic& intrinsic, pb::projection::Setup& message);
    void add_extrinsic(model::Extrinsic& extrinsic, pb::projection::Setup& message);
    void add_photometric(model::Photometric& photometric, pb::projection::Setup& message);
    void add_imagery(model::Imagery& imagery, pb::projection::Setup& message);
    static void write_metadata(const model::Setup_metadata& metadata, pb::projection::Setup& message);

  private:
    // Ordered by uid once every element has one: the first reached of a uid stays.
    template <typename T> using Reached = std::set<T*, model::Element_less>;

    // The element's uid bytes, and the element collected for its step.
    template <typename T> std::string reach(T& element, Reached<T>& reached);

    Reached<model::View> views_;
    Reached<model::Camera> cameras_;
    Reached<model::Intrinsic> intrinsics_;
    Reached<model::Extrinsic> extrinsics_;
    Reached<model::Photometric> photometrics_;
    Reached<model::Imagery> imageries_;
};

} // namespace keldo::prj
