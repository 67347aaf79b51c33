/*
 * Turns a setup message, whose elements name each other by uid bytes, into a model whose elements
 * hold shared pointers to each other. to_model fills one map per kind, and the convert methods
 * look up their links in the maps filled before. Of the elements only the scenes are stored in the
 * setup itself; the others are reached through the scenes' views. An element named from two places
 * becomes one shared object, and a reference that finds nothing becomes a null link.
 */
#include "keldo/prj/setup_converter.h"

#include "keldo/prj/angles.h"

#include <algorithm>
#include <cstring>

namespace keldo::prj
{

namespace pbp = pb::projection;

namespace
{

// The element filed under the reference, or an empty link.
template <typename T>
std::shared_ptr<T> resolve(const std::map<model::Uid, std::shared_ptr<T>>& elements,
                           const std::string& reference)
{
    if (reference.empty())
        return nullptr; // a fresh uid that names nothing
    // An unknown reference gives null just like an empty one, so callers cannot tell the two
    // apart.
    const auto found = elements.find(uid_from_bytes(reference));
    return found == elements.end() ? nullptr : found->second;
}

template <typename T> std::optional<model::Metadata> metadata_of(const T& message)
{
    // Absent metadata stays absent, which differs from metadata that is present with empty texts.
    if (!message.has_metadata())
        return std::nullopt;
    return model::Metadata{message.metadata().name(), message.metadata().description()};
}

model::Plane plane_of(const pbp::image::Plane& p)
{
    return model::Plane{p.dynamic(), p.x(), p.y(), p.width(), p.height()};
}

// The message's plane, or the whole image when absent.
template <typename T> model::Plane image_plane_of(const T& message)
{
    return message.has_image_plane() ? plane_of(message.image_plane()) : model::Plane{};
}

model::Offset offset_of(const pbp::image::Offset& o)
{
    return model::Offset{o.dynamic(), o.x(), o.y()};
}

template <typename T> model::Radial radial_of(const T& r)
{
    // The first coefficient is fixed at 0.0, and the message's c2, c4 and c6 follow it. Without an
    // offset the model's default one is used.
    return model::Radial{0.0, r.c2(), r.c4(), r.c6(),
                         r.has_offset() ? offset_of(r.offset()) : model::Offset{}};
}

} // namespace

// Starts from a generated uid and overwrites it from the front. Bytes that fill uid.data leave
// nothing of the generated value, so equal bytes give equal uids and lookups can match; longer
// input is cut off. Empty bytes leave the generated uid whole, so an element without a uid is
// still filed under a key of its own.
model::Uid uid_from_bytes(const std::string& bytes)
{
    model::Uid uid = model::generate_uid();
    std::memcpy(uid.data, bytes.data(), std::min(bytes.size(), sizeof uid.data));
    return uid;
}

model::Setup Setup_converter::to_model(const pbp::Setup& message)
{
    model::Setup setup;
    // The maps outlive a call, so they are emptied first; otherwise links could reach into an
    // earlier message. Elements of an earlier result live on through the shared pointers in that
    // result.
    extrinsics_.clear();
    intrinsics_.clear();
    photometrics_.clear();
    imageries_.clear();
    cameras_.clear();
    views_.clear();

    if (message.has_version())
        setup.version = model::Version{message.version().major_version(), message.version().minor_version(),
                                       message.version().update_version()};
    setup.uid = uid_from_bytes(message.uid());
    if (message.has_metadata())
        setup.metadata = model::Setup_metadata{message.metadata().name(), message.metadata().description(),
                                               message.metadata().date().seconds()};

    // Each kind after the kinds it refers to, so every lookup meets a complete map.
    for (const auto& e : message.extrinsics())
        extrinsics_.insert(convert_extrinsic(e));
    // Inserting into a map keeps the entry that is already there: of two elements of one kind with
    // the same uid, the later one is dropped.
    for (const auto& e : message.intrinsics())
        intrinsics_.insert(convert_intrinsic(e));
    // Imageries go before photometrics, because map masks and flat fields refer to them.
    for (const auto& e : message.imageries())
        imageries_.insert(convert_imagery(e));
    for (const auto& e : message.photometrics())
        photometrics_.insert(convert_photometric(e));
    for (const auto& e : message.cameras())
        cameras_.insert(convert_camera(e));
    for (const auto& e : message.views())
        views_.insert(convert_view(e));

    for (const auto& s : message.scenes())
    {
        model::Scene scene;
        // Emptied so that a scene without a size in its message ends up with none, whatever the
        // model's default is.
        scene.metadata.reset();
        scene.size.reset();
        convert_scene(s, scene);
        setup.scenes.insert(std::move(scene));
    }
    return setup;
}

std::pair<model::Uid, std::shared_ptr<model::Extrinsic>>
Setup_converter::convert_extrinsic(const pbp::Extrinsic& message) const
{
    auto e = std::make_shared<model::Extrinsic>();
    e->uid = uid_from_bytes(message.uid());
    // The position's dynamic flag is not carried over.
    e->position =
        model::Position{false, message.position().x(), message.position().y(), message.position().z()};
    const auto& o = message.orientation();
    // Euler angles go through to_radians, so 90 becomes about 1.571, and are passed on in the
    // order yaw, roll, pitch. Matrix and quaternion values are taken as they stand. With none of
    // the three forms set, the rotation keeps the model's default.
    if (o.has_euler())
        e->orientation.rotation =
            model::Euler{static_cast<std::int32_t>(o.euler().order()), to_radians(o.euler().yaw()),
                         to_radians(o.euler().roll()), to_radians(o.euler().pitch())};
    else if (o.has_matrix())
    {
        const auto& m = o.matrix();
        e->orientation.rotation =
            model::Matrix{m.m11(), m.m12(), m.m13(), m.m21(), m.m22(), m.m23(), m.m31(), m.m32(), m.m33()};
    }
    else if (o.has_quaternion())
    {
        const auto& q = o.quaternion();
        e->orientation.rotation = model::Quaternion{q.x(), q.y(), q.z(), q.w()};
    }
    e->orientation.dynamic = o.dynamic();
    e->metadata = metadata_of(message);
    return {e->uid, e};
}

std::pair<model::Uid, std::shared_ptr<model::Intrinsic>>
Setup_converter::convert_intrinsic(const pbp::Intrinsic& message) const
{
    auto i = std::make_shared<model::Intrinsic>();
    i->uid = uid_from_bytes(message.uid());
    i->projection = static_cast<std::int32_t>(message.projection());
    // Only the angle is converted to radians; the ratio is taken as it stands.
    i->fov = model::Field_of_view{message.fov().dynamic(), to_radians(message.fov().value()),
                                  message.fov().ratio()};
    i->offset = offset_of(message.offset());
    i->shear = model::Shear{message.shear().dynamic(), message.shear().x(), message.shear().y()};
    if (message.has_distortion())
    {
        const auto& p = message.distortion().panotools();
        i->distortion = model::Panotools{p.a(), p.b(), p.c()};
    }
    i->metadata = metadata_of(message);
    return {i->uid, i};
}

std::pair<model::Uid, std::shared_ptr<model::Imagery>>
Setup_converter::convert_imagery(const pbp::Imagery& message) const
{
    auto i = std::make_shared<model::Imagery>();
    // Everything but embedded data becomes an extern source, even when the message names no source
    // at all.
    if (message.has_embedded())
        i->source = model::Embedded{message.embedded().type(), message.embedded().data()};
    else
        i->source = model::Extern{message.extern_().uri()};
    i->metadata = metadata_of(message);
    return {uid_from_bytes(message.uid()), i};
}

std::pair<model::Uid, std::shared_ptr<model::Photometric>>
Setup_converter::convert_photometric(const pbp::Photometric& message) const
{
    auto p = std::make_shared<model::Photometric>();
    p->uid = uid_from_bytes(message.uid());

    if (message.has_mask())
    {
        using Type = pbp::photometric::Mask;
        const auto& m = message.mask();
        // A declared mask type wins. Without one the part that is present decides, tried in the
        // order radial, map, decay, and constant remains when none of them is there.
        int kind = Type::CONSTANT;
        if (m.has_mask_type())
            kind = m.mask_type();
        else if (m.has_radial())
            kind = Type::RADIAL;
        else if (m.has_map())
            kind = Type::MAP;
        else if (m.has_decay())
            kind = Type::DECAY;

        // Stays in place when the part for the chosen kind is missing: a declared type of MAP with
        // only a radial part gives the constant 1.0.
        model::Mask mask = model::Constant{1.0};
        if (kind == Type::CONSTANT && m.has_constant())
            mask = model::Constant{m.constant().has_value() ? m.constant().value() : 1.0};
        else if (kind == Type::DECAY && m.has_decay())
            mask = model::Decay{m.decay().has_value() ? m.decay().value() : 1.0};
        else if (kind == Type::MAP && m.has_map())
            mask = model::Map{image_plane_of(m.map()),
                              m.map().has_imagery() ? resolve(imageries_, m.map().imagery()) : nullptr};
        else if (kind == Type::RADIAL && m.has_radial())
            mask = radial_of(m.radial());
        p->mask = std::move(mask);
    }

    if (message.has_vignetting_correction() &&
        message.vignetting_correction().has_vignettingcorrection_type())
    {
        using Type = pbp::photometric::VignettingCorrection;
        const auto& v = message.vignetting_correction();
        // Once a type is declared there is always a correction: if the matching part is
        // incomplete, for example a radial one without c6, the default Radial stays. Unlike for
        // the mask, the type is not inferred from the parts.
        model::Vignetting_correction correction = model::Radial{};
        if (v.vignettingcorrection_type() == Type::FLATFIELD && v.has_flatfield() &&
            v.flatfield().has_image_plane() && v.flatfield().has_imagery())
            correction = model::FlatField{plane_of(v.flatfield().image_plane()),
                                          resolve(imageries_, v.flatfield().imagery())};
        else if (v.vignettingcorrection_type() == Type::RADIAL && v.has_radial() && v.radial().has_offset() &&
                 v.radial().has_c2() && v.radial().has_c4() && v.radial().has_c6())
            correction = radial_of(v.radial());
        p->vignetting_correction = std::move(correction);
    }

    if (message.has_hue_saturation_brightness_contrast())
    {
        const auto& h = message.hue_saturation_brightness_contrast();
        // All or nothing: if one of the five parts is missing, the other four are ignored too.
        if (h.has_hue() && h.has_saturation() && h.has_brightness() && h.has_contrast() && h.has_rgb())
            p->hue_saturation_brightness_contrast = model::Hue_saturation_brightness_contrast{
                h.hue(), h.saturation(), h.brightness(), h.contrast(), h.rgb().r(), h.rgb().g(), h.rgb().b()};
    }
    return {p->uid, p};
}

std::pair<model::Uid, std::shared_ptr<model::Camera>>
Setup_converter::convert_camera(const pbp::Camera& message) const
{
    auto c = std::make_shared<model::Camera>();
    c->uid = uid_from_bytes(message.uid());
    // A reference goes before the source string. If it finds no imagery the link is null, and
    // message.source() is not consulted.
    if (message.has_imagery())
        c->imagery = resolve(imageries_, message.imagery());
    else
    {
        // An imagery of the camera's own, filed nowhere.
        c->imagery = std::make_shared<model::Imagery>();
        c->imagery->source = model::Extern{message.source()};
    }
    c->extrinsic = resolve(extrinsics_, message.extrinsic());
    c->intrinsic = resolve(intrinsics_, message.intrinsic());
    c->photometric = resolve(photometrics_, message.photometric());
    c->metadata = metadata_of(message);
    c->image_plane = image_plane_of(message);
    return {c->uid, c};
}

std::pair<model::Uid, std::shared_ptr<model::View>>
Setup_converter::convert_view(const pbp::View& message) const
{
    auto v = std::make_shared<model::View>();
    v->uid = uid_from_bytes(message.uid());
    // Each of these links is null when its reference is empty or unknown, so code that follows
    // them has to check first, as copy_for_drawing does for the camera.
    v->camera = resolve(cameras_, message.camera());
    v->intrinsic = resolve(intrinsics_, message.intrinsic());
    v->extrinsic = resolve(extrinsics_, message.extrinsic());
    v->image_plane = image_plane_of(message);
    return {v->uid, v};
}

// The size is written only when the message has one, so the caller has to pass a scene whose size
// is already empty; the metadata is assigned in either case.
void Setup_converter::convert_scene(const pbp::Scene& message, model::Scene& scene) const
{
    scene.uid = uid_from_bytes(message.uid());
    scene.aspect_ratio = message.aspect_ratio();
    if (message.has_size())
        scene.size = model::Size{message.size().width(), message.size().height()};
    scene.metadata = metadata_of(message);
    // Views that name nothing all add the one empty link.
    for (const auto& reference : message.views())
        scene.views.insert(resolve(views_, reference));
}

} // namespace keldo::prj
