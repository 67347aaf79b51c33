/*
 * Loads a set-up file into the model and gathers scenes from several set-ups into one. Reading
 * stands apart from gathering: read only returns a set-up, and the add methods take set-ups from
 * the caller. For each scene they replace the views, and the elements below them, by equal ones
 * already in the reader's pools, so that equal elements end up as one shared object. build_setup
 * then hands out the gathered scenes. Pooling works on the shared elements themselves, so the
 * set-ups passed in are changed although they are const.
 */
#include "keldo/prj/setup_reader.h"

#include "keldo/prj/setup_converter.h"
#include "keldo/prj/setup_file.h"
#include "keldo/util/file_bytes.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <variant>

namespace keldo::prj
{

namespace
{

// The pooled element equal to the element (the element itself when it is new).
template <typename T, typename Pool>
std::shared_ptr<T> insert_pooled(Pool& pool, const std::shared_ptr<T>& element)
{
    return *pool.insert(element).first;
}

// Looks for this very object, not just an equal one. An equal but distinct element gives false and
// is merged later by insert_pooled.
template <typename T, typename Pool> bool holds_object(const Pool& pool, const std::shared_ptr<T>& element)
{
    const auto found = pool.find(element);
    return found != pool.end() && found->get() == element.get();
}

// Clears the uid of an element that is new to the pool, before it is pooled.
template <typename T, typename Pool>
bool is_pooled(const Pool& pool, const std::shared_ptr<T>& element, bool strip)
{
    // Must come before the uid is touched: a pooled element's uid can decide its place in the set,
    // which must not change while it is in there.
    if (holds_object(pool, element))
        return true;
    if (strip)
        element->uid = model::generate_uid(true);
    return false;
}

// Gives both kinds of source the same tuple type, so that they can be compared; an Extern repeats
// its uri to fill the third place. make_tuple turns std::cref into plain references, so embedded
// data is not copied, and the source must outlive the tuple.
auto source_members(const model::Imagery_source& source)
{
    if (const auto* external = std::get_if<model::Extern>(&source))
        return std::make_tuple(source.index(), std::cref(external->uri), std::cref(external->uri));
    const auto& embedded = std::get<model::Embedded>(source);
    return std::make_tuple(source.index(), std::cref(embedded.type), std::cref(embedded.data));
}

bool complete(const std::shared_ptr<model::View>& view)
{
    // A missing photometric does not make a view incomplete.
    return view && view->intrinsic && view->extrinsic && view->camera && view->camera->intrinsic &&
           view->camera->extrinsic && view->camera->imagery;
}

} // namespace

std::unique_ptr<model::Setup> Setup_reader::read(const boost::filesystem::path& path)
{
    auto result = std::make_unique<model::Setup>();
    // Not found is no error; anything else the file system reports is thrown.
    if (!boost::filesystem::exists(boost::filesystem::status(path)))
        return result;
    // The comparison is case-sensitive: "a.KBS" gives an empty set-up, just like a missing file,
    // and is not opened.
    const std::string extension = path.extension().string();
    if (extension != ".json" && extension != ".kbs")
        return result;
    const std::string bytes = util::file_bytes(path.string());
    pb::projection::Setup message;
    // Errors in JSON leave this function as exceptions, whereas damaged binary data gives the part
    // that parsed.
    if (extension == ".json")
        setup_from_json(bytes, message);
    else
        setup_from_kbs(bytes, message); // what parsed is what the file holds
    *result = Setup_converter().to_model(message);
    return result;
}

void Setup_reader::add_setup(const model::Setup& setup, bool strip)
{
    for (const auto& scene : setup.scenes)
        add_scene(scene, false, strip);
}

void Setup_reader::add_complete_views(const model::Setup& setup)
{
    for (const auto& scene : setup.scenes)
        add_scene(scene, true);
}

void Setup_reader::add_scene(const model::Scene& scene, bool complete_only, bool strip)
{
    model::Scene copy = scene;
    if (strip)
        copy.uid = model::generate_uid(true);
    // Tested before the views are pooled, so the elements of a repeated scene are neither stripped
    // nor relinked.
    if (std::any_of(scenes_.begin(), scenes_.end(),
                    [&](const model::Scene& gathered) { return model::scene_equal(gathered, copy); }))
        return;
    // Filled afresh because pooling may return another pointer, and the entries of a set cannot be
    // changed in place. Two equal views that pool to one object become one entry.
    std::set<std::shared_ptr<model::View>> views;
    for (const auto& view : copy.views)
    {
        if (complete_only && !complete(view))
            continue;
        views.insert(pool_view(view, strip));
    }
    copy.views = std::move(views);
    scenes_.insert(std::move(copy));
}

std::shared_ptr<model::View> Setup_reader::pool_view(const std::shared_ptr<model::View>& view, bool strip)
{
    if (!view || is_pooled(views_, view, strip))
        return view;
    // The parts are pooled first, so that the view's links are final before it enters the set.
    view->extrinsic = pool_extrinsic(view->extrinsic, strip);
    view->intrinsic = pool_intrinsic(view->intrinsic, strip);
    view->camera = pool_camera(view->camera, strip);
    return insert_pooled(views_, view);
}

std::shared_ptr<model::Camera> Setup_reader::pool_camera(const std::shared_ptr<model::Camera>& camera,
                                                         bool strip)
{
    if (!camera || is_pooled(cameras_, camera, strip))
        return camera;
    camera->extrinsic = pool_extrinsic(camera->extrinsic, strip);
    camera->intrinsic = pool_intrinsic(camera->intrinsic, strip);
    // The null test must come first, since Imagery_less dereferences its arguments.
    if (camera->imagery && !is_pooled(imageries_, camera->imagery, strip))
        camera->imagery = insert_pooled(imageries_, camera->imagery);
    if (camera->photometric && !is_pooled(photometrics_, camera->photometric, strip))
        camera->photometric = insert_pooled(photometrics_, camera->photometric);
    return insert_pooled(cameras_, camera);
}

std::shared_ptr<model::Extrinsic>
Setup_reader::pool_extrinsic(const std::shared_ptr<model::Extrinsic>& extrinsic, bool strip)
{
    if (!extrinsic || is_pooled(extrinsics_, extrinsic, strip))
        return extrinsic;
    return insert_pooled(extrinsics_, extrinsic);
}

std::shared_ptr<model::Intrinsic>
Setup_reader::pool_intrinsic(const std::shared_ptr<model::Intrinsic>& intrinsic, bool strip)
{
    if (!intrinsic || is_pooled(intrinsics_, intrinsic, strip))
        return intrinsic;
    return insert_pooled(intrinsics_, intrinsic);
}

bool Setup_reader::Imagery_less::operator()(const std::shared_ptr<model::Imagery>& a,
                                            const std::shared_ptr<model::Imagery>& b) const
{
    // Uids decide only when both imageries have one; otherwise the contents do. Two stripped
    // Extern imageries with the same uri and metadata are therefore equal and become one.
    if (!a->uid.is_nil() && !b->uid.is_nil())
        return model::element_less(*a, *b);
    const auto source_a = source_members(a->source);
    const auto source_b = source_members(b->source);
    if (source_a != source_b)
        return source_a < source_b;
    return a->metadata < b->metadata;
}

std::unique_ptr<model::Setup> Setup_reader::build_setup() const
{
    auto setup = std::make_unique<model::Setup>();
    setup->metadata = model::Setup_metadata{"Keldo Projection Setup", "", 0};
    // Copies the scenes but shares their views with the reader.
    setup->scenes = scenes_;
    return setup;
}

} // namespace keldo::prj
