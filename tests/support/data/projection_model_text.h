// A projection model set-up as canonical text, for comparing set-ups that
// went through files and conversions: scenes in their set's order, a
// scene's views by uid, each element written out in full where it is
// reached. Imagery uids are left out (every conversion gives imageries fresh
// ones), and so is the set-up's own uid unless asked for.
#pragma once

#include "keldo/prj/model/setup.h"

#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{

namespace projection_text_detail
{

namespace m = keldo::prj::model;

// Seventeen significant digits tell any two different finite doubles apart, so a value changed in
// its last bit changes the text: 0.1 gives 0.10000000000000001. The longest finite text, such as
// -1.7976931348623157e+308, has 24 characters and fits the buffer with its end mark.
inline std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Absent metadata is "-" and metadata with empty fields is "{|}", so the two stay distinct in a
// comparison. Name and description are all that is written here.
inline std::string metadata(const std::optional<m::Metadata>& md)
{
    return md ? "{" + md->name + "|" + md->description + "}" : "-";
}

inline std::string plane(const m::Plane& p)
{
    return "(" + std::to_string(p.dynamic) + " " + number(p.x) + " " + number(p.y) + " " + number(p.width) + " " +
           number(p.height) + ")";
}

// Takes any type with dynamic, x and y; it serves the radial's offset as well as the intrinsic's
// offset and shear.
template <typename T> std::string offset(const T& o)
{
    return "(" + std::to_string(o.dynamic) + " " + number(o.x) + " " + number(o.y) + ")";
}

// Embedded data counts by its type and size, not its content: two pictures of one type with 1000
// bytes each give the same text. A test that cares about the bytes has to compare them itself.
inline std::string imagery(const std::shared_ptr<m::Imagery>& i)
{
    if (!i)
        return "none";
    std::string text = "imagery " + metadata(i->metadata) + " ";
    if (const auto* e = std::get_if<m::Extern>(&i->source))
        text += "extern " + e->uri;
    else
    {
        // The last kind is taken with std::get, so a source holding another alternative throws
        // std::bad_variant_access instead of being written under a wrong name.
        const auto& embedded = std::get<m::Embedded>(i->source);
        text += "embedded " + embedded.type + " " + std::to_string(embedded.data.size()) + " bytes";
    }
    return text;
}

inline std::string radial(const m::Radial& r)
{
    return "radial " + number(r.c0) + " " + number(r.c2) + " " + number(r.c4) + " " + number(r.c6) + " " +
           offset(r.offset);
}

// The labels mask, vignetting and colour are written even when the part is unset, with "-" as its
// value, so an absent part cannot be mistaken for the next one.
inline std::string photometric(const std::shared_ptr<m::Photometric>& p)
{
    if (!p)
        return "none";
    std::string text = "photometric " + boost::uuids::to_string(p->uid) + " mask ";
    // The test for an unset mask has to stay first, as the branches after it dereference the mask
    // to look at its alternative. Each kind begins with its own word, so a constant 1 and a decay
    // 1 differ in the text.
    if (!p->mask)
        text += "-";
    else if (const auto* c = std::get_if<m::Constant>(&*p->mask))
        text += "constant " + number(c->value);
    else if (const auto* r = std::get_if<m::Radial>(&*p->mask))
        text += radial(*r);
    else if (const auto* d = std::get_if<m::Decay>(&*p->mask))
        text += "decay " + number(d->value);
    else
    {
        const auto& map = std::get<m::Map>(*p->mask);
        text += "map " + plane(map.image_plane) + " " + imagery(map.imagery);
    }
    text += " vignetting ";
    if (!p->vignetting_correction)
        text += "-";
    else if (const auto* r = std::get_if<m::Radial>(&*p->vignetting_correction))
        text += radial(*r);
    else
    {
        const auto& flat = std::get<m::FlatField>(*p->vignetting_correction);
        text += "flatfield " + plane(flat.image_plane) + " " + imagery(flat.imagery);
    }
    text += " colour ";
    // Tests whether the correction is set, not whether its values are zero: a correction of seven
    // zeros is written as numbers, an unset one as "-".
    if (const auto& h = p->hue_saturation_brightness_contrast)
        text += number(h->hue) + " " + number(h->saturation) + " " + number(h->brightness) + " " +
                number(h->contrast) + " " + number(h->r) + " " + number(h->g) + " " + number(h->b);
    else
        text += "-";
    return text;
}

inline std::string intrinsic(const std::shared_ptr<m::Intrinsic>& i)
{
    if (!i)
        return "none";
    std::string text = "intrinsic " + boost::uuids::to_string(i->uid) + " " + metadata(i->metadata) + " projection " +
                       std::to_string(i->projection) + " fov (" + std::to_string(i->fov.dynamic) + " " +
                       number(i->fov.value) + " " + number(i->fov.ratio) + ") distortion ";
    if (i->distortion)
    {
        // Panotools is the one distortion handled; any other alternative makes std::get throw, so
        // a newly added kind needs its own branch here.
        const auto& p = std::get<m::Panotools>(*i->distortion);
        text += number(p.a) + " " + number(p.b) + " " + number(p.c);
    }
    else
        text += "-";
    return text + " offset " + offset(i->offset) + " shear " + offset(i->shear);
}

// The rotation is written in the form it is held in, with no conversion. The same turn given as
// Euler angles and as a quaternion yields two different texts, so a comparison also checks that
// the form survived.
inline std::string extrinsic(const std::shared_ptr<m::Extrinsic>& e)
{
    if (!e)
        return "none";
    std::string text = "extrinsic " + boost::uuids::to_string(e->uid) + " " + metadata(e->metadata) + " position (" +
                       number(e->position.x) + " " + number(e->position.y) + " " + number(e->position.z) + ") ";
    const auto& r = e->orientation.rotation;
    // The order is written with the angles because the same yaw, roll and pitch applied in another
    // order are another rotation.
    if (const auto* euler = std::get_if<m::Euler>(&r))
        text += "euler " + std::to_string(euler->order) + " " + number(euler->yaw) + " " + number(euler->roll) + " " +
                number(euler->pitch);
    else if (const auto* q = std::get_if<m::Quaternion>(&r))
        text += "quaternion " + number(q->x) + " " + number(q->y) + " " + number(q->z) + " " + number(q->w);
    else
    {
        const auto& x = std::get<m::Matrix>(r);
        text += "matrix";
        // Row by row, first index before second; all nine elements are written even for an
        // identity matrix.
        for (const double v : {x.m11, x.m12, x.m13, x.m21, x.m22, x.m23, x.m31, x.m32, x.m33})
            text += " " + number(v);
    }
    return text + " dynamic " + std::to_string(e->orientation.dynamic);
}

// Each part starts a line of its own, so a differing line points at the part that changed. A
// missing part still takes its line as "none", which keeps the lines after it aligned between two
// texts.
inline std::string camera(const std::shared_ptr<m::Camera>& c)
{
    if (!c)
        return "none";
    return "camera " + boost::uuids::to_string(c->uid) + " " + metadata(c->metadata) + " " + plane(c->image_plane) +
           "\n      " + imagery(c->imagery) + "\n      " + intrinsic(c->intrinsic) + "\n      " +
           extrinsic(c->extrinsic) + "\n      " + photometric(c->photometric);
}

// The view's own intrinsic and extrinsic come before its camera, which writes its own pair further
// indented. A null view is kept as a line, so losing one shows up. Both results end their line, as
// the caller adds no line end.
inline std::string view(const std::shared_ptr<m::View>& v)
{
    if (!v)
        return "  view none\n";
    return "  view " + boost::uuids::to_string(v->uid) + " " + plane(v->image_plane) + "\n    " +
           intrinsic(v->intrinsic) + "\n    " + extrinsic(v->extrinsic) + "\n    " + camera(v->camera) + "\n";
}

} // namespace projection_text_detail

// The uids of scenes, views, cameras, intrinsics, extrinsics and photometrics are written whatever
// with_setup_uid says, so a conversion that gives those elements new uids yields a different text.
inline std::string projection_model_text(const keldo::prj::model::Setup& setup, bool with_setup_uid = false)
{
    namespace d = projection_text_detail;
    std::ostringstream out;
    if (with_setup_uid)
        out << "uid " << setup.uid << "\n";
    out << "version " << setup.version.major << "." << setup.version.minor << "." << setup.version.update << "\n";
    // Without metadata the whole line is left out. This is also the one place where a date is
    // written.
    if (setup.metadata)
        out << "metadata " << setup.metadata->name << "|" << setup.metadata->description << "|"
            << setup.metadata->date << "\n";
    for (const auto& scene : setup.scenes)
    {
        out << "scene " << scene.uid << " " << d::metadata(scene.metadata) << " aspect "
            << d::number(scene.aspect_ratio);
        if (scene.size)
            out << " size " << d::number(scene.size->width) << " " << d::number(scene.size->height);
        out << "\n";
        // Copies the pointers, not the views, so that sorting leaves the const set-up's own order
        // alone.
        std::vector<std::shared_ptr<keldo::prj::model::View>> views(scene.views.begin(), scene.views.end());
        // Null views sort before all others and equal each other, which gives std::sort the strict
        // ordering it requires and keeps the comparison from dereferencing a null. The order of
        // views is settled by uid alone, so the text is repeatable as long as a scene's uids are
        // distinct.
        std::sort(views.begin(), views.end(),
                  [](const auto& a, const auto& b) { return a && b ? a->uid < b->uid : !a && b; });
        for (const auto& v : views)
            out << d::view(v);
    }
    return out.str();
}

} // namespace keldo::test
