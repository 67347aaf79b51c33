/*
 * Walks the model from its scenes downwards and writes what it meets into flat protobuf lists.
 * Writing an element also puts the elements it links to into sets that the builder holds, and
 * build goes through these sets one kind after another, so a kind may be written only after the
 * kinds that link to it. The sets hold bare pointers sorted by uid, which is why an element gets
 * its uid before it goes in. The free helpers write the parts that several elements share and use
 * std::visit to pick the message field that matches the model's variant.
 */
#include "keldo/prj/setup_message_builder.h"

#include "keldo/prj/angles.h"

#include <memory>
#include <type_traits>
#include <variant>

namespace keldo::prj
{

namespace pbp = pb::projection;

namespace
{

// Joins several lambdas into one callable for std::visit: the using line puts their call operators
// into one overload set, and the type held by the variant picks among them. An alternative that no
// lambda accepts stops the build, so a new kind of rotation, mask or source cannot be forgotten
// here.
template <typename... F> struct Overloaded : F...
{
    using F::operator()...;
};
// Deduces the bases from the initialisers, since the types of lambdas cannot be written out. C++17
// needs this guide because it does not deduce the arguments of an aggregate by itself.
template <typename... F> Overloaded(F...) -> Overloaded<F...>;

// Metadata texts end at their first zero character.
std::string metadata_text(const std::string& text)
{
    // c_str() drops the stored length: a text of five characters made of "ab", a zero and "cd"
    // comes out as "ab".
    return std::string(text.c_str());
}

template <typename M> void write_element_metadata(const std::optional<model::Metadata>& metadata, M& message)
{
    // Returns before mutable_metadata(), which would create the field. Absent metadata thus stays
    // absent, while metadata with empty texts is still written as present.
    if (!metadata)
        return;
    auto& out = *message.mutable_metadata();
    out.set_name(metadata_text(metadata->name));
    out.set_description(metadata_text(metadata->description));
}

void write_plane(const model::Plane& plane, pbp::image::Plane& out)
{
    out.set_dynamic(plane.dynamic);
    out.set_x(plane.x);
    out.set_y(plane.y);
    out.set_width(plane.width);
    out.set_height(plane.height);
}

template <typename T> void write_offset(const T& offset, pbp::image::Offset& out)
{
    out.set_dynamic(offset.dynamic);
    out.set_x(offset.x);
    out.set_y(offset.y);
}

// c0 has no field.
template <typename R> void write_radial(const model::Radial& radial, R& out)
{
    out.set_c2(radial.c2);
    out.set_c4(radial.c4);
    out.set_c6(radial.c6);
    write_offset(radial.offset, *out.mutable_offset());
}

// Writes the rotation in the form in which the model holds it, without converting between forms.
// Only the Euler angles go through to_degrees; matrix elements and quaternion components are
// copied as they are.
void write_rotation(const model::Rotation& rotation, pbp::spatial::Orientation& out)
{
    std::visit(Overloaded{[&](const model::Euler& e)
                          {
                              auto& euler = *out.mutable_euler();
                              // Orders 0, 1, 2, 3 and 5 are kept; any other, such as -1, 4 or 6,
                              // is written as YRP with the three angles unchanged. The test comes
                              // before the cast, so that no other number reaches the enum setter.
                              const bool known = e.order >= 0 && e.order <= 5 && e.order != 4;
                              euler.set_order(known ? static_cast<pbp::spatial::rotation::EulerOrder>(e.order)
                                                    : pbp::spatial::rotation::YRP);
                              euler.set_yaw(to_degrees(e.yaw));
                              euler.set_pitch(to_degrees(e.pitch));
                              euler.set_roll(to_degrees(e.roll));
                          },
                          [&](const model::Matrix& m)
                          {
                              auto& matrix = *out.mutable_matrix();
                              matrix.set_m11(m.m11);
                              matrix.set_m12(m.m12);
                              matrix.set_m13(m.m13);
                              matrix.set_m21(m.m21);
                              matrix.set_m22(m.m22);
                              matrix.set_m23(m.m23);
                              matrix.set_m31(m.m31);
                              matrix.set_m32(m.m32);
                              matrix.set_m33(m.m33);
                          },
                          [&](const model::Quaternion& q)
                          {
                              auto& quaternion = *out.mutable_quaternion();
                              quaternion.set_x(q.x);
                              quaternion.set_y(q.y);
                              quaternion.set_z(q.z);
                              quaternion.set_w(q.w);
                          }},
               rotation);
}

} // namespace

template <typename T> std::string Setup_message_builder::reach(T& element, Reached<T>& reached)
{
    // The uid must be settled before the insertion because the set sorts by it; changing it
    // afterwards would leave the element in the wrong place. If another element with this uid is
    // already in the set, insert does nothing: the returned bytes then refer to that first
    // element, and this one's contents are not written.
    std::string bytes = uid_bytes(element);
    reached.insert(&element);
    return bytes;
}

pbp::Setup Setup_message_builder::build(model::Setup& setup)
{
    pbp::Setup message;
    // Drops the pointers of an earlier build, whose set-up may no longer exist. Clearing does not
    // follow them.
    views_.clear();
    cameras_.clear();
    intrinsics_.clear();
    extrinsics_.clear();
    photometrics_.clear();
    imageries_.clear();

    auto& version = *message.mutable_version();
    version.set_major_version(setup.version.major);
    version.set_minor_version(setup.version.minor);
    version.set_update_version(setup.version.update);
    message.set_uid(uid_bytes(setup));
    if (setup.metadata)
        write_metadata(*setup.metadata, message);

    // Each step reaches the elements of the next ones.
    for (const auto& scene : setup.scenes)
        add_scene(scene, message);
    // add_view fills the sets of cameras, intrinsics and extrinsics but not views_, so the set
    // does not change while the loop runs over it. The same holds for the later loops: no step
    // adds to its own set.
    for (auto* view : views_)
        add_view(*view, message);
    for (auto* camera : cameras_)
        add_camera(*camera, message);
    // Views and cameras both refer to intrinsics and extrinsics, so both loops above must have
    // finished. An intrinsic shared by a view and its camera is written once.
    for (auto* intrinsic : intrinsics_)
        add_intrinsic(*intrinsic, message);
    for (auto* extrinsic : extrinsics_)
        add_extrinsic(*extrinsic, message);
    for (auto* photometric : photometrics_)
        add_photometric(*photometric, message);
    // Comes last because cameras, map masks and flat-field corrections can all add imageries.
    for (auto* imagery : imageries_)
        add_imagery(*imagery, message);
    return message;
}

void Setup_message_builder::write_metadata(const model::Setup_metadata& metadata, pbp::Setup& message)
{
    auto& out = *message.mutable_metadata();
    out.set_name(metadata_text(metadata.name));
    out.set_description(metadata_text(metadata.description));
    // mutable_date() creates the field, so a date of 0 is written as a present date.
    out.mutable_date()->set_seconds(metadata.date);
}

void Setup_message_builder::add_scene(const model::Scene& scene, pbp::Setup& message)
{
    // Scenes are values in an ordered set: a uid given here stays in the copy.
    model::Scene copy = scene;
    auto& out = *message.add_scenes();
    // A nil scene uid is replaced in the copy alone, so two builds of one set-up give such a scene
    // two different uids.
    out.set_uid(uid_bytes(copy));
    out.set_aspect_ratio(copy.aspect_ratio);
    if (copy.size)
    {
        out.mutable_size()->set_width(copy.size->width);
        out.mutable_size()->set_height(copy.size->height);
    }
    write_element_metadata(copy.metadata, out);
    // The copy shares its views with the original scene, so the collected pointers stay valid
    // after the copy is gone, and a uid given to a view remains in the model. Empty links are
    // skipped.
    for (const auto& view : copy.views)
        if (view)
            out.add_views(reach(*view, views_));
}

void Setup_message_builder::add_view(model::View& view, pbp::Setup& message)
{
    auto& out = *message.add_views();
    out.set_uid(uid_bytes(view));
    if (view.camera)
        out.set_camera(reach(*view.camera, cameras_));
    // The view's own intrinsic and extrinsic are links apart from those of its camera, but they go
    // into the same sets.
    if (view.intrinsic)
        out.set_intrinsic(reach(*view.intrinsic, intrinsics_));
    if (view.extrinsic)
        out.set_extrinsic(reach(*view.extrinsic, extrinsics_));
    write_plane(view.image_plane, *out.mutable_image_plane());
}

void Setup_message_builder::add_camera(model::Camera& camera, pbp::Setup& message)
{
    auto& out = *message.add_cameras();
    out.set_uid(uid_bytes(camera));
    if (camera.extrinsic)
        out.set_extrinsic(reach(*camera.extrinsic, extrinsics_));
    if (camera.imagery)
        out.set_imagery(reach(*camera.imagery, imageries_));
    if (camera.intrinsic)
        out.set_intrinsic(reach(*camera.intrinsic, intrinsics_));
    write_element_metadata(camera.metadata, out);
    if (!camera.photometric)
    {
        // Fully visible: a saved camera must not come back masked out.
        camera.photometric = std::make_shared<model::Photometric>();
        camera.photometric->mask = model::Constant{1.0};
    }
    // The link cannot be empty here, so each camera written refers to a photometric. A default one
    // made above goes through the photometric step like the others.
    out.set_photometric(reach(*camera.photometric, photometrics_));
    write_plane(camera.image_plane, *out.mutable_image_plane());
}

void Setup_message_builder::add_intrinsic(model::Intrinsic& intrinsic, pbp::Setup& message)
{
    auto& out = *message.add_intrinsics();
    out.set_uid(uid_bytes(intrinsic));
    // The schema's numbers only: the generated setter refuses any other.
    out.set_projection(pbp::optic::Projection_IsValid(intrinsic.projection)
                           ? static_cast<pbp::optic::Projection>(intrinsic.projection)
                           : pbp::optic::NONE);
    auto& fov = *out.mutable_fov();
    fov.set_dynamic(intrinsic.fov.dynamic);
    // Of the three fields only the value is converted: pi / 2 in the model is written as 90.
    fov.set_value(to_degrees(intrinsic.fov.value));
    fov.set_ratio(intrinsic.fov.ratio);
    write_offset(intrinsic.offset, *out.mutable_offset());
    auto& shear = *out.mutable_shear();
    shear.set_dynamic(intrinsic.shear.dynamic);
    shear.set_x(intrinsic.shear.x);
    shear.set_y(intrinsic.shear.y);
    if (intrinsic.distortion)
    {
        // Panotools is the one form of distortion written here; std::get throws
        // std::bad_variant_access if the variant holds another type.
        const auto& p = std::get<model::Panotools>(*intrinsic.distortion);
        auto& panotools = *out.mutable_distortion()->mutable_panotools();
        panotools.set_a(p.a);
        panotools.set_b(p.b);
        panotools.set_c(p.c);
    }
    write_element_metadata(intrinsic.metadata, out);
}

void Setup_message_builder::add_extrinsic(model::Extrinsic& extrinsic, pbp::Setup& message)
{
    auto& out = *message.add_extrinsics();
    out.set_uid(uid_bytes(extrinsic));
    write_rotation(extrinsic.orientation.rotation, *out.mutable_orientation());
    // write_rotation fills in only the rotation, so the flag of the orientation is set separately.
    out.mutable_orientation()->set_dynamic(extrinsic.orientation.dynamic);
    auto& position = *out.mutable_position();
    position.set_x(extrinsic.position.x);
    position.set_y(extrinsic.position.y);
    position.set_z(extrinsic.position.z);
    write_element_metadata(extrinsic.metadata, out);
}

void Setup_message_builder::add_photometric(model::Photometric& photometric, pbp::Setup& message)
{
    using Mask_type = pbp::photometric::Mask;
    using Correction_type = pbp::photometric::VignettingCorrection;
    auto& out = *message.add_photometrics();
    out.set_uid(uid_bytes(photometric));
    // A photometric without a mask is written without one; the constant mask of 1.0 is only for
    // cameras that have no photometric at all.
    if (photometric.mask)
    {
        auto& mask = *out.mutable_mask();
        // Each branch sets the type tag together with the submessage of the same kind, so that the
        // two agree.
        std::visit(Overloaded{[&](const model::Constant& c)
                              {
                                  mask.set_mask_type(Mask_type::CONSTANT);
                                  mask.mutable_constant()->set_value(c.value);
                              },
                              [&](const model::Radial& r)
                              {
                                  mask.set_mask_type(Mask_type::RADIAL);
                                  write_radial(r, *mask.mutable_radial());
                              },
                              [&](const model::Decay& d)
                              {
                                  mask.set_mask_type(Mask_type::DECAY);
                                  mask.mutable_decay()->set_value(d.value);
                              },
                              [&](const model::Map& m)
                              {
                                  mask.set_mask_type(Mask_type::MAP);
                                  // The plane is written even when the map has no imagery; only
                                  // the reference is then left out. The imagery is written later,
                                  // since build handles the imageries after the photometrics.
                                  write_plane(m.image_plane, *mask.mutable_map()->mutable_image_plane());
                                  if (m.imagery)
                                      mask.mutable_map()->set_imagery(reach(*m.imagery, imageries_));
                              }},
                   *photometric.mask);
    }
    if (photometric.vignetting_correction)
    {
        auto& correction = *out.mutable_vignetting_correction();
        std::visit(
            Overloaded{[&](const model::Radial& r)
                       {
                           correction.set_vignettingcorrection_type(Correction_type::RADIAL);
                           write_radial(r, *correction.mutable_radial());
                       },
                       [&](const model::FlatField& f)
                       {
                           correction.set_vignettingcorrection_type(Correction_type::FLATFIELD);
                           write_plane(f.image_plane, *correction.mutable_flatfield()->mutable_image_plane());
                           if (f.imagery)
                               correction.mutable_flatfield()->set_imagery(reach(*f.imagery, imageries_));
                       }},
            *photometric.vignetting_correction);
    }
    // Binds the optional by reference and tests it in one step. The model keeps r, g and b beside
    // the other values, while the message nests them in rgb; all seven numbers are copied
    // unconverted.
    if (const auto& h = photometric.hue_saturation_brightness_contrast)
    {
        auto& colour = *out.mutable_hue_saturation_brightness_contrast();
        colour.set_hue(h->hue);
        colour.set_saturation(h->saturation);
        colour.set_brightness(h->brightness);
        colour.set_contrast(h->contrast);
        colour.mutable_rgb()->set_r(h->r);
        colour.mutable_rgb()->set_g(h->g);
        colour.mutable_rgb()->set_b(h->b);
    }
}

void Setup_message_builder::add_imagery(model::Imagery& imagery, pbp::Setup& message)
{
    auto& out = *message.add_imageries();
    out.set_uid(uid_bytes(imagery));
    std::visit(Overloaded{[&](const model::Extern& e)
                          {
                              out.set_imagery_type(pbp::Imagery::EXTERN);
                              // The trailing underscore comes from the protobuf generator, which
                              // adds it to field names that are C++ keywords.
                              out.mutable_extern_()->set_uri(e.uri);
                          },
                          [&](const model::Embedded& e)
                          {
                              out.set_imagery_type(pbp::Imagery::EMBEDDED);
                              out.mutable_embedded()->set_type(e.type);
                              out.mutable_embedded()->set_data(e.data);
                          }},
               imagery.source);
    write_element_metadata(imagery.metadata, out);
}

} // namespace keldo::prj
