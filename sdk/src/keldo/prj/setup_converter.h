// Turns a set-up message into the projection model: resolves the uid
// references into shared links, converts angles from degrees to radians and
// supplies the model's values for absent fields. A reference that names no
// element becomes an empty link, and of several elements with one uid the
// first wins; nothing is reported.
#pragma once

#include "keldo/pb/projection/Setup.pb.h"
#include "keldo/prj/model/setup.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace keldo::prj
{

// A 16-byte uid from a bytes field: a fresh random uid overwritten with the
// field's first bytes (at most 16), so that an empty field gives a fresh uid
// and a short one its bytes followed by random ones.
model::Uid uid_from_bytes(const std::string& bytes);

class Setup_converter
{
  public:
    // Empties the element maps, then converts the lists in the order in which
    // they refer to each other (extrinsics, intrinsics, imageries,
    // photometrics, cameras, views) and the scenes. The converted elements
    // stay in the maps until the next conversion.
    model::Setup to_model(const pb::projection::Setup& message);

    // One element each; the uid is the key under which to_model files it.
    std::pair<model::Uid, std::shared_ptr<model::Extrinsic>>
    convert_extrinsic(const pb::projection::Extrinsic& message) const;
    std::pair<model::Uid, std::shared_ptr<model::Intrinsic>>
    convert_intrinsic(const pb::projection::Intrinsic& message) const;
    // The model imagery gets a fresh uid; the message's uid is only its key.
    std::pair<model::Uid, std::shared_ptr<model::Imagery>>
    convert_imagery(const pb::projection::Imagery& message) const;
    std::pair<model::Uid, std::shared_ptr<model::Photometric>>
    convert_photometric(const pb::projection::Photometric& message) const;
    std::pair<model::Uid, std::shared_ptr<model::Camera>>
    convert_camera(const pb::projection::Camera& message) const;
    std::pair<model::Uid, std::shared_ptr<model::View>>
    convert_view(const pb::projection::View& message) const;
    void convert_scene(const pb::projection::Scene& message, model::Scene& scene) const;

  private:
    template <typename T> using Element_map = std::map<model::Uid, std::shared_ptr<T>>;

    Element_map<model::Extrinsic> extrinsics_;
    Element_map<model::Intrinsic> intrinsics_;
    Element_map<model::Photometric> photometrics_;
    Element_map<model::Imagery> imageries_;
    Element_map<model::Camera> cameras_;
    Element_map<model::View> views_;
};

} // namespace keldo::prj
