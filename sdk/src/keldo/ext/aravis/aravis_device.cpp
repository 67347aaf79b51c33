#include "keldo/ext/aravis/aravis_device.h"

#include <arv.h>


namespace keldo::ext::aravis
{

namespace
{

// Aravis's error, kept for the caller, who tells it.
void take_error(GError* error, std::vector<std::string>& errors)
{
    if (!error)
        return;
    const std::string message = error->message ? error->message : "";
    errors.push_back(message);
    g_error_free(error);
}

} // namespace

std::vector<std::string> write_feature_value(Genicam_feature& feature, const std::string& value)
{
    std::vector<std::string> errors;
    const bool value_kind = std::holds_alternative<Boolean_value>(feature.value) ||
                            std::holds_alternative<Float_value>(feature.value) ||
                            std::holds_alternative<String_value>(feature.value) ||
                            std::holds_alternative<Enumeration_value>(feature.value) ||
                            std::holds_alternative<Integer_value>(feature.value);
    const auto writable = [&]
    {
        return feature.feature_node && is_writable(access_mode_from_arv(
                                           arv_gc_feature_node_get_actual_access_mode(feature.feature_node)));
    };
    if (value_kind)
    {
        if (value == auto_value)
            return errors;
        if (!writable())
        {
            errors.push_back(feature.name + " is not write accessible.");
            return errors;
        }
        GError* error = nullptr;
        arv_gc_feature_node_set_value_from_string(feature.feature_node, value.c_str(), &error);
        take_error(error, errors);
    }
    else if (std::holds_alternative<Command_value>(feature.value))
    {
        if (value != execute_value)
            return errors;
        if (!writable())
        {
            errors.push_back(feature.name + " can not write accessible.");
            return errors;
        }
        GError* error = nullptr;
        arv_gc_command_execute(ARV_GC_COMMAND(feature.feature_node), &error);
        take_error(error, errors);
    }
    return errors;
}

Aravis_device::Aravis_device(const std::string& device_id)
    : library_(Aravis_library::acquire()), device_id_(device_id)
{
    take_device(open_device(device_id, nullptr));
}

Aravis_device::Aravis_device(ArvCamera* camera) : library_(Aravis_library::acquire())
{
    // A reference of its own: the device stays valid after the camera's run
    // has let the camera go.
    if (ARV_IS_CAMERA(camera) && ARV_IS_DEVICE(arv_camera_get_device(camera)))
        take_device(ARV_DEVICE(g_object_ref(arv_camera_get_device(camera))));
}

void Aravis_device::take_device(ArvDevice* device)
{
    if (!ARV_IS_DEVICE(device))
        return;
    device_ = device;
    genicam_ = arv_device_get_genicam(device);
    load_features();
}

Aravis_device::~Aravis_device()
{
    features_.clear();
    if (device_)
        g_object_unref(device_);
}

void Aravis_device::load_features()
{
    if (!features_.empty() || !genicam_)
        return;
    features_ = walk_genicam(genicam_);
    Feature_value_reader::read_all(genicam_, features_);
}

std::optional<std::string> Aravis_device::set_feature_value(const std::string& name, const std::string& value)
{
    for (auto& feature : features_)
    {
        if (feature.name != name)
            continue;
        for (auto& error : write_feature_value(feature, value))
            error_signal_(error);
        Feature_value_reader::read(genicam_, feature);
        return feature_value_text(feature);
    }
    return std::nullopt;
}

std::optional<std::string> Aravis_device::genicam_xml() const
{
    if (!device_)
        return std::string();
    std::size_t size = 0;
    const char* xml = arv_device_get_genicam_xml(device_, &size);
    return xml ? std::string(xml, size) : std::string();
}

} // namespace keldo::ext::aravis
