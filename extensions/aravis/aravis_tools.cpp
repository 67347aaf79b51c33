#include "aravis_tools.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/base_type_summary.h"
#include "keldo/ext/aravis/aravis_camera.h"
#include "keldo/ext/aravis/aravis_context.h"
#include "keldo/ext/aravis/aravis_device.h"
#include "keldo/ext/aravis/feature_printer.h"
#include "keldo/util/regular_file.h"

#include <boost/program_options.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace keldo::xtn::aravis
{

namespace po = boost::program_options;

namespace
{

constexpr const char* arv_list = "arv-list";
constexpr const char* arv_list_cat = "arv-list-cat";
constexpr const char* arv_list_feat = "arv-list-feat";
constexpr const char* arv_feat = "arv-feat";
constexpr const char* arv_set_feat = "arv-set-feat";
constexpr const char* arv_fetch = "arv-fetch";
constexpr const char* arv_ctl = "arv-ctl";
constexpr const char* arv_xml = "arv-xml";

constexpr std::size_t category_kind = 1;
constexpr auto fetch_wait = std::chrono::seconds(5);

const std::string separator = std::string(34, '-') + "\n";

using Texts = std::vector<std::string>;

void print_tool_header(std::ostream& out)
{
    po::options_description options(80, 40);
    add_aravis_options(options);
    out << "\n\n" << separator << " Aravis Genicam (USB3/GigE Vision)\n" << separator << options << separator;
}

// The separator, a line end, and the whole buffer on standard output.
void finish(std::ostringstream& out)
{
    out << separator << "\n";
    std::cout << out.str() << std::endl;
}

// The values of "arv-ctl" when it is given, else those of the tool's own option.
Texts arguments(const po::variables_map& variables, const char* own)
{
    const char* option = variables.count(arv_ctl) ? arv_ctl : own;
    if (!variables.count(option))
        return {};
    return variables[option].as<Texts>();
}

// What the receiver of "arv-fetch" knows: the first frame is dumped and stored.
struct Fetch
{
    ext::aravis::Aravis_camera* camera;
    std::string folder;
    std::ostringstream* out;
    std::atomic<bool> captured{false};
};

void on_fetched_frame(Fetch& fetch, const std::shared_ptr<cmp::msg::Base_type_safe>& frame)
{
    fetch.camera->stop();
    if (!frame || fetch.captured.exchange(true))
        return;
    const auto message = frame->read();
    cmp::msg::print_base_type(*message, *fetch.out);
    std::error_code error;
    if (fetch.folder.empty() || !std::filesystem::exists(fetch.folder, error))
        return;
    util::Regular_file_stream file(fetch.folder + "/image.dat",
                                   std::ios::out | std::ios::binary | std::ios::trunc);
    if (file && message->data_size() > 0)
        file.write(message->data(0).buffer().data(),
                   static_cast<std::streamsize>(message->data(0).buffer().size()));
}

} // namespace

void add_aravis_options(po::options_description& options)
{
    options.add_options()(arv_list, "Display all available Genicam (USB3/GigE Vision) devices.")(
        arv_list_cat, po::value<std::string>(),
        "Display all the categories for the device. (--arv-list-cat PointGrey-00FA0321)")(
        arv_list_feat, po::value<Texts>()->multitoken(),
        "Display all the features in a category for the device. (--arv-list-feat PointGrey-00FA0321 "
        "AcquisitionControl)")(
        arv_feat, po::value<Texts>()->multitoken(),
        "Display all the features information. (--arv-feat PointGrey-00FA0321 PixelFormat)")(
        arv_set_feat, po::value<Texts>()->multitoken(),
        "Set the features to a specific value. (--arv-set-feat PointGrey-00FA0321 PixelFormat RGB8)")(
        arv_fetch, po::value<Texts>()->multitoken(),
        "Fetch and optionally store a single image, to the destination folder. Make sure the device is "
        "correctly discovered.  (--arv-fetch PointGrey-00FA0321 [~/Pictures])")(
        arv_ctl, po::value<Texts>()->multitoken()->zero_tokens(),
        " 0 args = arv-list \n 1 args = arv-list-cat device \n 2 args = arv-list-feat device arg if arg = "
        "device "
        "\n 2 args = arv-feat device arg if arg = feature\n 3 args = arv-set-feat device feature value \n\n")(
        arv_xml, po::value<Texts>()->multitoken(),
        "Gets the Genicam XML data stored in the device memory.. (--arv-xml PointGrey-00FA0321 [file])");
}

std::optional<int> run_aravis_tool(const po::variables_map& variables)
{
    using Tool = void (*)(const po::variables_map&);
    static const std::pair<const char*, Tool> tools[] = {{arv_list, tool_list_devices},
                                                         {arv_list_cat, tool_list_categories},
                                                         {arv_list_feat, tool_list_features},
                                                         {arv_set_feat, tool_set_feature},
                                                         {arv_feat, tool_feature_info},
                                                         {arv_fetch, tool_fetch_image},
                                                         {arv_ctl, tool_control},
                                                         {arv_xml, tool_genicam_xml}};
    for (const auto& [option, tool] : tools)
        if (variables.count(option))
        {
            tool(variables);
            return 0;
        }
    return std::nullopt;
}

void tool_list_devices(const po::variables_map&)
{
    std::ostringstream out;
    print_tool_header(out);
    {
        ext::aravis::Aravis_context context;
        context.update_device_list();
        for (const auto& id : context.device_ids())
            out << "  " << id << "\n";
    }
    finish(out);
}

void tool_list_categories(const po::variables_map& variables)
{
    std::ostringstream out;
    print_tool_header(out);
    try
    {
        ext::aravis::Aravis_context context;
        context.update_device_list();
        std::string device_id;
        if (variables.count(arv_ctl))
        {
            const auto& values = variables[arv_ctl].as<Texts>();
            if (!values.empty())
                device_id = values.front();
        }
        else
            device_id = variables[arv_list_cat].as<std::string>();
        // The records point into the device's document: they are printed while it lives.
        const ext::aravis::Aravis_device device(device_id);
        ext::aravis::Feature_printer printer(1);
        out << printer.list_of_kind(device.features(), category_kind);
    }
    catch (const std::exception& e)
    {
        out << e.what() << "\n";
    }
    finish(out);
}

void print_feature_listing(const std::string& device_id, const std::vector<std::string>& categories,
                           const std::vector<std::string>& features, std::int32_t detail)
{
    std::ostringstream out;
    print_tool_header(out);
    out << "List features/categories\n";
    // The records point into the device's document: they are printed while it lives.
    const ext::aravis::Aravis_device device(device_id);
    ext::aravis::Feature_filter filter;
    filter.categories.insert(categories.begin(), categories.end());
    filter.features.insert(features.begin(), features.end());
    ext::aravis::Feature_printer printer(detail);
    out << printer.list_filtered(device.features(), filter);
    finish(out);
}

void tool_list_features(const po::variables_map& variables)
{
    try
    {
        const auto values = arguments(variables, arv_list_feat);
        if (values.size() >= 2)
            print_feature_listing(values[0], Texts(values.begin() + 1, values.end()), {}, 1);
    }
    catch (const std::exception&)
    {
    }
}

void tool_feature_info(const po::variables_map& variables)
{
    try
    {
        const auto values = arguments(variables, arv_feat);
        if (values.size() >= 2)
            print_feature_listing(values[0], {}, Texts(values.begin() + 1, values.end()), 2);
    }
    catch (const std::exception&)
    {
    }
}

void tool_set_feature(const po::variables_map& variables)
{
    try
    {
        const auto values = arguments(variables, arv_set_feat);
        if (values.size() != 3)
            return;
        {
            ext::aravis::Aravis_device device(values[0]);
            device.set_feature_value(values[1], values[2]);
        }
        print_feature_listing(values[0], {}, {values[1], values[2]}, 2);
    }
    catch (const std::exception&)
    {
    }
}

void tool_control(const po::variables_map& variables)
{
    const auto values = variables[arv_ctl].as<Texts>();
    if (values.empty())
        return tool_list_devices(variables);
    if (values.size() == 1)
        return tool_list_categories(variables);
    std::optional<std::size_t> kind;
    {
        const ext::aravis::Aravis_device device(values[0]);
        for (const auto& feature : device.features())
            if (feature.name == values[1])
                kind = feature.value.index();
    }
    if (!kind)
        return;
    if (*kind == category_kind)
        tool_list_features(variables);
    else if (values.size() == 2)
        tool_feature_info(variables);
    else
        tool_set_feature(variables);
}

void tool_fetch_image(const po::variables_map& variables)
{
    const auto values = variables[arv_fetch].as<Texts>();
    const std::string device_id = values.empty() ? std::string() : values[0];
    std::ostringstream out;
    print_tool_header(out);
    ext::aravis::Aravis_context context;
    context.update_device_list();
    try
    {
        ext::aravis::Aravis_camera camera(device_id);
        camera.frame_format().source_id = device_id;
        camera.frame_format().stream_index = "1";
        Fetch fetch{&camera, values.size() > 1 ? values[1] : std::string(), &out};
        auto connection = camera.frame_signal().connect(
            [&fetch](std::shared_ptr<cmp::msg::Base_type_safe> frame) { on_fetched_frame(fetch, frame); });
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::thread runner(
            [&]
            {
                camera.run();
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
                ended.notify_all();
            });
        // The receiver stops the camera at the first frame, which ends the wait early.
        {
            std::unique_lock<std::mutex> lock(mutex);
            ended.wait_for(lock, fetch_wait, [&] { return done; });
        }
        camera.stop();
        runner.join();
        connection.disconnect();
        if (!fetch.captured)
        {
            out << "No image was captured:" << device_id << "\n";
            for (const auto& id : context.device_ids())
                out << id << "\n";
        }
    }
    catch (const std::exception& e)
    {
        out << e.what() << "\n";
    }
    finish(out);
}

void tool_genicam_xml(const po::variables_map& variables)
{
    std::ostringstream out;
    print_tool_header(out);
    try
    {
        ext::aravis::Aravis_context context;
        context.update_device_list();
        const auto values = variables[arv_xml].as<Texts>();
        if (!values.empty())
        {
            ext::aravis::Aravis_device device(values[0]);
            const auto xml = device.genicam_xml().value_or(std::string());
            if (values.size() == 1)
                out << xml;
            else
            {
                util::Regular_file_stream file(values[1], std::ios::out | std::ios::trunc);
                if (file)
                {
                    file << xml;
                    out << "Xml\n size: " << xml.size() << "\n location: " << values[1] << "\n";
                }
            }
        }
    }
    catch (const std::exception& e)
    {
        out << e.what() << "\n";
    }
    finish(out);
}

} // namespace keldo::xtn::aravis
