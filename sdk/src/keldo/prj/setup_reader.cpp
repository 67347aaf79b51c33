#include "keldo/prj/setup_reader.h"

#include "keldo/prj/setup_converter.h"
#include "keldo/prj/setup_file.h"
#include "keldo/util/file_bytes.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <string>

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

template <typename T, typename Pool> bool holds_object(const Pool& pool, const std::shared_ptr<T>& element)
{
    const auto found = pool.find(element);
    return found != pool.end() && found->get() == element.get();
}

bool complete(const std::shared_ptr<model::View>& view)
{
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
    const std::string extension = path.extension().string();
    if (extension != ".json" && extension != ".kbs")
        return result;
    const std::string bytes = util::file_bytes(path.string());
    pb::projection::Setup message;
    if (extension == ".json")
        setup_from_json(bytes, message);
    else
        setup_from_kbs(bytes, message); // what parsed is what the file holds
    *result = Setup_converter().to_model(message);
    return result;
}

void Setup_reader::add_setup(const model::Setup& setup)
{
    for (const auto& scene : setup.scenes)
        add_scene(scene, false);
}

void Setup_reader::add_complete_views(const model::Setup& setup)
{
    for (const auto& scene : setup.scenes)
        add_scene(scene, true);
}

void Setup_reader::add_scene(const model::Scene& scene, bool complete_only)
{
    model::Scene copy = scene;
    if (std::any_of(scenes_.begin(), scenes_.end(),
                    [&](const model::Scene& gathered) { return model::scene_equal(gathered, copy); }))
        return;
    std::set<std::shared_ptr<model::View>> views;
    for (const auto& view : copy.views)
    {
        if (complete_only && !complete(view))
            continue;
        views.insert(pool_view(view));
    }
    copy.views = std::move(views);
    scenes_.insert(std::move(copy));
}

std::shared_ptr<model::View> Setup_reader::pool_view(const std::shared_ptr<model::View>& view)
{
    if (!view || holds_object(views_, view))
        return view;
    view->extrinsic = pool_extrinsic(view->extrinsic);
    view->intrinsic = pool_intrinsic(view->intrinsic);
    view->camera = pool_camera(view->camera);
    return insert_pooled(views_, view);
}

std::shared_ptr<model::Camera> Setup_reader::pool_camera(const std::shared_ptr<model::Camera>& camera)
{
    if (!camera || holds_object(cameras_, camera))
        return camera;
    camera->extrinsic = pool_extrinsic(camera->extrinsic);
    camera->intrinsic = pool_intrinsic(camera->intrinsic);
    if (camera->imagery)
        camera->imagery = insert_pooled(imageries_, camera->imagery);
    if (camera->photometric)
        camera->photometric = insert_pooled(photometrics_, camera->photometric);
    return insert_pooled(cameras_, camera);
}

std::shared_ptr<model::Extrinsic>
Setup_reader::pool_extrinsic(const std::shared_ptr<model::Extrinsic>& extrinsic)
{
    return extrinsic ? insert_pooled(extrinsics_, extrinsic) : extrinsic;
}

std::shared_ptr<model::Intrinsic>
Setup_reader::pool_intrinsic(const std::shared_ptr<model::Intrinsic>& intrinsic)
{
    return intrinsic ? insert_pooled(intrinsics_, intrinsic) : intrinsic;
}

std::unique_ptr<model::Setup> Setup_reader::build_setup() const
{
    auto setup = std::make_unique<model::Setup>();
    setup->metadata = model::Setup_metadata{"Keldo Projection Setup", "", 0};
    setup->scenes = scenes_;
    return setup;
}

} // namespace keldo::prj
