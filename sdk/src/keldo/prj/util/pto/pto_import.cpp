/*
 * Parses a project script and builds one scene with a camera and a view for each image line. The
 * grammar's actions fill a pto_context while import_pto parses, and build_scene runs only once the
 * whole script has been consumed. It gives each image's translation to a view pose, leaves the
 * rotation with the camera, and has Camera_finisher turn pixel values into fractions of the image
 * or crop. Image lines may share lens, pose and photometric objects, so one finisher and one
 * translation map serve the whole loop. A standard exception from either stage becomes one text
 * for the sink.
 */
#include "keldo/prj/util/pto/pto_import.h"

#include "keldo/log/log_stream.h"
#include "keldo/prj/util/pto/pto_grammar.h"
#include "keldo/util/file_bytes.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace keldo::prj::util::pto
{

namespace
{

const char* const report_rule = "-------------------------";

model::Mask radial_mask()
{
    return model::Radial{0.0, 1.0, 1.0, 0.0, model::Offset{}};
}

// The mask of a camera: a round one for a crop and the fisheye lenses.
model::Mask camera_mask(int projection, bool cropped)
{
    // A crop takes precedence over the projection: a cropped image with projection 1 gets the
    // radial mask, not the decay.
    if (cropped)
        return radial_mask();
    switch (projection)
    {
    case 1:
        return model::Decay{1.0};
    case 3:
    case 4:
    case 5:
        return radial_mask();
    default:
        return model::Constant{1.0};
    }
}

std::string camera_name(const model::Camera& camera)
{
    return camera.metadata ? camera.metadata->name : "";
}

// The lens in units of the image (or of the crop) instead of pixels.
void adjust_lens(model::Intrinsic& lens, const model::Size& image,
                 const std::optional<model::Plane>& selection, const std::optional<std::string>& name)
{
    const double w = image.width, h = image.height;
    if (selection)
    {
        const model::Plane& s = *selection;
        lens.fov.ratio = s.height / s.width;
        // The lens centre in pixels, less the crop's centre, as a fraction of the crop. For an
        // image 4000 wide, a crop at x = 200 of width 3000 and an offset of 0, this gives (2000 -
        // 200 - 1500) / 3000 = 0.1.
        lens.offset.x = (w * 0.5 + lens.offset.x - s.x - s.width * 0.5) / s.width;
        lens.offset.y = (h * 0.5 + lens.offset.y - s.y - s.height * 0.5) / s.height;
        // The field of view (radians) does not shrink in proportion to the crop for every
        // projection. Each case below maps the angle to a width, scales that by t and maps it
        // back.
        const double t = s.width / w;
        double& f = lens.fov.value;
        switch (lens.projection)
        {
        case 1:
            // With f = pi / 2 and t = 0.5, tan(f / 2) is 1 and f becomes 2 * atan(0.5), about
            // 0.927, where plain scaling would give 0.785.
            f = 2 * std::atan(std::tan(f * 0.5) * t);
            break;
        case 2:
        case 3:
            // Angle and width are proportional here, so t = 0.5 halves f.
            f = t * f;
            break;
        case 4:
            // The factors 2 and 0.5 cancel. With f = pi and t = 0.5 the result is 4 *
            // asin(0.3536), about 1.446.
            f = 4 * std::asin(2 * std::sin(f * 0.25) * t * 0.5);
            break;
        case 5:
            f = 4 * std::atan(2 * std::tan(f * 0.25) * t * 0.5);
            break;
        default:
            break;
        }
    }
    else
    {
        // In an image of 4000 by 3000 the ratio becomes 0.75 and an offset.x of 40 becomes 0.01.
        // Running this twice on one lens would divide twice.
        lens.fov.ratio = h / w;
        lens.shear.x /= w;
        lens.offset.x /= w;
        lens.shear.y /= h;
        lens.offset.y /= h;
    }
    if (name)
        lens.metadata = model::Metadata{"intrinsic - " + *name, ""};
    lens.fov.dynamic = false;
}

void adjust_photometric(model::Photometric& photometric, const model::Mask& mask, const model::Size& image)
{
    photometric.mask = mask;
    // Of the possible corrections, Radial is the one whose offset is converted here; another
    // alternative is left as it is.
    if (photometric.vignetting_correction)
        if (auto* radial = std::get_if<model::Radial>(&*photometric.vignetting_correction))
        {
            radial->offset.x /= image.width;
            radial->offset.y /= image.height;
        }
}

// Elements that several image lines share, adjusted once per kind of use:
// the first use adjusts the element itself, a use of the same kind gets the
// same element again, and a use of another kind gets a copy (with a fresh
// uid) of the element as it was before any adjustment. So no value is
// divided twice, and none is lost.
template <typename T, typename Key> class Adjusted_elements
{
  public:
    template <typename Adjust>
    std::shared_ptr<T> get(const std::shared_ptr<T>& original, const Key& key, Adjust adjust)
    {
        // Keyed by address. The entry's adjusted map also holds the original, so the object stays
        // alive and its address cannot be taken over by another element.
        Entry& entry = entries_[original.get()];
        if (!entry.unadjusted)
        {
            // Must be saved before adjust changes the object in place, as later copies start from
            // this value.
            entry.unadjusted = *original;
            adjust(*original);
            entry.adjusted.emplace(key, original);
            return original;
        }
        const auto found = entry.adjusted.find(key);
        if (found != entry.adjusted.end())
            return found->second;
        auto copy = std::make_shared<T>(*entry.unadjusted);
        copy->uid = model::generate_uid();
        adjust(*copy);
        entry.adjusted.emplace(key, copy);
        return copy;
    }

  private:
    struct Entry
    {
        std::optional<T> unadjusted;
        // Key needs a strict ordering that covers everything adjust depends on; a value left out
        // would make differing uses share one result.
        std::map<Key, std::shared_ptr<T>> adjusted;
    };
    std::map<const T*, Entry> entries_;
};

// Remembers which lenses and photometrics are already adjusted. Cameras that may share them have
// to go through the same finisher.
class Camera_finisher
{
  public:
    void finish(model::Camera& camera, const model::Size& image, const std::optional<model::Plane>& selection)
    {
        const std::optional<std::string> name =
            camera.metadata ? std::optional<std::string>(camera_name(camera)) : std::nullopt;
        // The name is part of the key because adjust_lens writes it into the metadata. Cameras
        // that share a lens but differ in name therefore end up with separate lens objects.
        if (camera.intrinsic)
            camera.intrinsic =
                lenses_.get(camera.intrinsic, std::make_tuple(image.width, image.height, selection, name),
                            [&](model::Intrinsic& lens) { adjust_lens(lens, image, selection, name); });
        if (selection)
        {
            const model::Plane& s = *selection;
            // Fractions of the full image: a crop at x = 500 of width 2000 in an image 4000 wide
            // gives 0.125 and 0.5.
            camera.image_plane =
                model::Plane{camera.image_plane.dynamic, s.x / image.width, s.y / image.height,
                             s.width / image.width, s.height / image.height};
        }
        if (camera.photometric)
        {
            // A camera without a lens counts as projection 0, which means the constant mask unless
            // there is a crop.
            const model::Mask mask =
                camera_mask(camera.intrinsic ? camera.intrinsic->projection : 0, selection.has_value());
            camera.photometric = photometrics_.get(
                camera.photometric, std::make_tuple(image.width, image.height, mask),
                [&](model::Photometric& photometric) { adjust_photometric(photometric, mask, image); });
        }
        // A shared pose is changed in place without a copy, which is harmless to repeat; the last
        // named camera sets its name.
        if (camera.extrinsic)
        {
            if (name)
                camera.extrinsic->metadata = model::Metadata{"extrinsic - " + *name, ""};
            camera.extrinsic->orientation.dynamic = false;
        }
    }

  private:
    using Lens_key = std::tuple<double, double, std::optional<model::Plane>, std::optional<std::string>>;
    using Photometric_key = std::tuple<double, double, model::Mask>;

    Adjusted_elements<model::Intrinsic, Lens_key> lenses_;
    Adjusted_elements<model::Photometric, Photometric_key> photometrics_;
};

std::shared_ptr<model::Imagery> image_of(const std::string& name,
                                         const std::optional<boost::filesystem::path>& script_path)
{
    auto imagery = std::make_shared<model::Imagery>();
    const boost::filesystem::path name_path(name);
    imagery->metadata = model::Metadata{name_path.stem().string(), ""};
    if (!script_path)
    {
        imagery->source = model::Extern{name};
        return imagery;
    }
    // Relative to the script's folder, also when the name begins with a separator.
    std::string folder = script_path->parent_path().string();
    // A script path without a folder would otherwise turn "a.jpg" into "/a.jpg", a file in the
    // root folder.
    if (folder.empty())
        folder = ".";
    const std::string file = folder + (!name.empty() && name.front() == '/' ? "" : "/") + name;
    // The extension comes with its dot: ".jpg" becomes "image/jpg". Its case is kept.
    std::string extension = name_path.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    imagery->source = model::Embedded{"image/" + extension, keldo::util::file_bytes(file)};
    return imagery;
}

model::Extrinsic view_pose(const model::Position& position)
{
    model::Extrinsic pose;
    pose.position = position;
    pose.orientation = model::Orientation{model::Euler{}, true};
    return pose;
}

// Uses up the context: poses lose their translation and shared elements are adjusted in place, so
// a context can be built from once.
void build_scene(model::Setup& setup, pto_context& context,
                 const std::optional<boost::filesystem::path>& script_path)
{
    model::Scene scene;
    scene.metadata = model::Metadata{"Hugin Nona Script", "Setup created from pto file."};
    scene.size = model::Size{context.width, context.height};
    scene.aspect_ratio = context.width / context.height;

    // One lens serves all views. Its ratio is height over width, the inverse of the scene's aspect
    // ratio: 4000 by 2000 gives 0.5 here and 2 above.
    auto master_lens = std::make_shared<model::Intrinsic>(context.intrinsic);
    master_lens->fov.ratio = context.height / context.width;
    master_lens->fov.dynamic = true;
    master_lens->metadata = model::Metadata{"intrinsics - master", ""};

    auto master_pose = std::make_shared<model::Extrinsic>(view_pose(model::Position{}));
    master_pose->metadata = model::Metadata{"extrinsics - master", ""};
    // The master pose comes first, so images whose translation equals the default position use it.
    std::vector<std::shared_ptr<model::Extrinsic>> view_poses{master_pose};

    // The translation taken out of each pose, for every image that shares it.
    std::map<const model::Extrinsic*, model::Position> translations;
    Camera_finisher finisher;
    for (auto& record : context.cameras)
    {
        // The first image of a shared pose moves the translation into the map and zeroes it in the
        // pose. Later images must take it from the map, as the pose would give them zero.
        auto taken = translations.find(record.extrinsic.get());
        if (taken == translations.end())
        {
            taken = translations.emplace(record.extrinsic.get(), record.extrinsic->position).first;
            record.extrinsic->position.x = record.extrinsic->position.y = record.extrinsic->position.z = 0.0;
        }
        const model::Position view_key = taken->second;

        auto camera =
            std::make_shared<model::Camera>(model::generate_uid(), image_of(record.name, script_path), "", "",
                                            record.intrinsic, record.extrinsic, record.photometric);
        finisher.finish(*camera, model::Size{record.width, record.height}, record.selection);

        // Images with exactly equal translations share one view pose.
        auto pose = std::find_if(view_poses.begin(), view_poses.end(),
                                 [&](const auto& p) { return p->position == view_key; });
        if (pose == view_poses.end())
            pose =
                view_poses.insert(view_poses.end(), std::make_shared<model::Extrinsic>(view_pose(view_key)));
        scene.views.insert(std::make_shared<model::View>(model::generate_uid(), master_lens, *pose, camera));
    }
    setup.scenes.insert(std::move(scene));
}

std::string report(const std::string& what, const std::string& rest)
{
    return what + "\n" + report_rule + "\nParsing failed\nstopped at: " + rest + "\"\n" + report_rule + "\n";
}

} // namespace

// Each call starts with an empty finisher, so nothing is remembered between calls: a lens passed
// in twice is adjusted twice.
void finish_camera(model::Camera& camera, const model::Size& image,
                   const std::optional<model::Plane>& selection)
{
    Camera_finisher().finish(camera, image, selection);
}

std::unique_ptr<model::Setup> import_pto(const std::string& script, const message_sink& sink,
                                         const std::optional<boost::filesystem::path>& script_path)
{
    auto setup = std::make_unique<model::Setup>();
    const nano_skipper skipper;
    const pto_grammar grammar;
    pto_context context;
    // Where the parse stopped: after the last line group that it completed.
    auto position = script.cbegin();
    try
    {
        const bool parsed =
            qi::phrase_parse(position, script.cend(), grammar, skipper, qi::skip_flag::postskip, context);
        // A successful parse may cover just a prefix. A second "p" line ends the match without an
        // error, and an unknown first line matches as zero line breaks, so the position has to be
        // checked too.
        if (!parsed || position != script.cend())
            throw std::runtime_error("pto parsing error.");
        build_scene(*setup, context, script_path);
    }
    catch (const std::exception& e)
    {
        // If build_scene threw, position is already at the end and the quoted rest is empty.
        sink(report(e.what(), std::string(position, script.cend())));
        return nullptr;
    }
    return setup;
}

std::unique_ptr<model::Setup> read_pto_setup(const std::string& script,
                                             const std::optional<boost::filesystem::path>& script_path)
{
    return import_pto(
        script, [](const std::string& text) { KELDO_LOG_STREAM(Info) << text << std::endl; }, script_path);
}

} // namespace keldo::prj::util::pto
