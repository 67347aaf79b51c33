// Arbitrary bytes as the camera description files that the camera stand-ins
// read: the first byte picks the file. 0: a Vimba camera settings file (XML)
// read into its feature values; 1: the FlyCapture stand-in's bus file (JSON)
// listing its cameras, each then connected and asked for its properties.
// A file that is no such document is refused; nothing may crash.
#include "keldo/ext/flir/flycapture/api/flycapture_api.h"
#include "keldo/ext/vimba/api/vimba_api.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
namespace flycapture = keldo::ext::flir::flycapture::api;

namespace
{

const fs::path& bus_file()
{
    static const fs::path file = []
    {
        const auto folder = fs::temp_directory_path() / ("keldo-fuzz-bus-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        const auto path = folder / "bus.json";
        ::setenv(flycapture::simulated_bus_variable(), path.c_str(), 1);
        return path;
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
    {
        std::istringstream in(text);
        keldo::ext::vimba::api::Camera_settings settings;
        if (keldo::ext::vimba::api::read_camera_settings(in, settings) == keldo::ext::vimba::api::errors::success &&
            settings.size() > text.size())
            std::abort();
        return 0;
    }
    std::ofstream(bus_file(), std::ios::binary | std::ios::trunc) << text;
    flycapture::Bus_manager bus;
    unsigned int count = 0;
    bus.get_num_of_cameras(count);
    for (unsigned int index = 0; index < count && index < 8; ++index)
    {
        std::uint32_t serial = 0;
        flycapture::Camera_id id{};
        if (bus.get_camera_serial_number_from_index(index, serial) != flycapture::Error::ok ||
            bus.get_camera_from_serial_number(serial, id) != flycapture::Error::ok)
            continue;
        flycapture::Camera camera;
        if (camera.connect(id) != flycapture::Error::ok)
            continue;
        flycapture::Property_info info{};
        (void)camera.get_property_info(info);
        flycapture::Property property{};
        (void)camera.get_property(property);
        unsigned int channels = 0;
        (void)camera.get_memory_channel_info(channels);
        camera.disconnect();
    }
    return 0;
}
