/*
 * Reports disk space and CPU usage at regular intervals, with no input pipe to drive it.
 * Initialize reads the intervals and paths, and create_blocking_runnables then makes two
 * runnables, one for each kind of measurement, so initialize has to come first. Each run builds
 * its own message and sends it to the same output. Failures are logged and do not stop the
 * measurements that follow: a disk error costs one path, a CPU error one report.
 */
#include "keldo/cmp/builtin/system_status_grabber.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/builtin/directory_path_list_property.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/log/log_throttle.h"
#include "keldo/run/simple_blocking_runnable.h"

namespace keldo::cmp::builtin
{

namespace
{

const std::string output_key = "output-pipe";

// A non-positive interval, and NaN, repeat without waiting.
double clamped(double seconds)
{
    // NaN compares false with everything and so ends up as 0.0. Turning the test round to "seconds
    // <= 0.0 ? 0.0 : seconds" would let NaN through.
    return seconds > 0.0 ? seconds : 0.0;
}

// A monitor showing a pulse trace on a grid.
// clang-format off
const char* const system_status_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="36.24" height="27.84" viewBox="0 0 36.24 27.84">)svg"
    R"svg(<title>system_status</title>)svg"
    R"svg(<image width="151" height="116" transform="scale(0.240000 0.240000)" xlink:href="data:image/png;base64,)svg"
    "iVBORw0KGgoAAAANSUhEUgAAAJcAAAB0CAYAAACIT6BVAAACt0lEQVR42u3dy03DQBAA0BTBkQIiauAAHCiHM6VREl2AOIBQZCezv2Q/b6Q5EB"
    "hHWh5rZ8deDgchhJg+np9evuSaCZQcA5pBlE2QGTjZDJhBk01wGTDZDJjBknDJsXBdOsjx7V0umsXAIrjuHl+TU934dXCpg0sdXHCpg0sdXOrg"
    "gksdXOrgGmsQ7z8+/xIuuOCCCy64Fu8t/sf1k/qKeotV6k5hRWcvMxdccMEFF1xwwQVXGa4IMLjgCsPa+hquBXFtIYALLrjg6hfX3rVRDVwpwO"
    "BaANcvArjg6gbX3gwI16K9xb1lg9JjRV7XW5x85jq3JlUyc6V8z8w1Ia5Ln+zggqsartPX4IIrqy5y8Q0XXMW49l5Peb9LdZE+I1wT4Dr3i26F"
    "KzJ7wTUZrhwEcMG1WRc5PcEFVzGunAvzWri2jg3XwLiiN++l4kpZH4NrAVwlywpw6S2Ge3+9/qze4iAzV+mpzszltNg9rnPHhmtAXKWf/lIv/u"
    "GCq0odXB3h2rt/6lo5Gq5bj1ernA5Xixkv98GOaB1cC+BKaRXVwjUrrGa4RnviOucerRq4Uv4wXHPBFcY18x4TcF0B19762Oy748DVCS5LEQvs"
    "idrqecTT+hX2UTVzBe6mOHf6ypm5Sj7ZmrkmxpX7frWWTOCCq6iHCdfEOwum7LtV+6khuOCCC66+cLkrAq6ki2+44Cp+UhsuuOCCCy644IJLb9"
    "H/UNRbHOwv1CZuTotwwQUXXHCpg0sdXAYfLrjUwaUOLrjUwaUOLnVwTdNblHqL6pwWDT5ccKnrCVcEmJRZsOCScMkxcQEmm8GCSzbFBZhsBgsy"
    "2RQVaLI5qJnjeHz4apVGFy64BFwCLrgEXAIuARdcAi4Bl4ALrnlC+0VABRlYgMEFFFxgAQYXXAIwsOCCCzCwBGRQCSHETeIbvRorNeprrfoAAA"
    "AASUVORK5CYII="
    R"svg("/></svg>)svg";
// clang-format on

} // namespace

const std::string System_status_grabber::disk_space_measurement_interval_key =
    "disk_space_measurement_interval";
const std::string System_status_grabber::disk_space_paths_key = "disk_space_paths";
const std::string System_status_grabber::cpu_usage_measurement_interval_key =
    "cpu_usage_measurement_interval";
const std::string System_status_grabber::cpu_usage_measurement_timestep_key =
    "cpu_usage_measurement_timestep";

System_status_grabber::System_status_grabber(const Property_id_to_value_map* values)
    : Other_component(values), disk_paths_{"/"},
      cpu_monitor_factory_([] { return std::make_unique<ext::hwmon::CPU_monitor_linux>(); })
{
    refuse_stored_values(values, component_info());
    add_property(disk_space_measurement_interval_key,
                 prop::make_double_property("Disk Measurement Interval",
                                            "The interval in seconds between each disk measurement.", 5.0));
    // The root of the file system stands for the system drive.
    add_property(disk_space_paths_key,
                 make_directory_path_list_property("Disk Paths", "The disk paths to measure.", disk_paths_));
    add_property(cpu_usage_measurement_interval_key,
                 prop::make_double_property("CPU usage measurement interval",
                                            "The interval in seconds between each CPU usage\n"
                                            "             measurement.",
                                            5.0));
    add_property(cpu_usage_measurement_timestep_key,
                 prop::make_double_property(
                     "CPU usage measurement timestep",
                     "The size of the sample taken to calculate to calculate the CPU usage.", 0.2));
}

System_status_grabber::~System_status_grabber() = default;

const Component_info& System_status_grabber::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::System_status_grabber", {},
        make_pipes({{output_key, {"base_type_safe"}, "Output", "CPU and Disk usage information."}}), 2,
        "System Status",
        "The disk status grabber periodically checks the system for disk space and CPU usage.\n"
        "This can be used in conjunction with the Disk Cleaner component. See that component for more "
        "info.\n",
        {Component_keyword::debug()}, system_status_icon);
    return info;
}

bool System_status_grabber::initialize(const Component_context&)
{
    // The stored interval is already clamped, so create_blocking_runnables can pass it on as it
    // is: -3 becomes 0, and 5 stays 5.
    disk_interval_ = clamped(prop::read_double(properties(), disk_space_measurement_interval_key));
    disk_paths_ = read_directory_paths(properties(), disk_space_paths_key);
    // The throttles are matched to the paths by index. Without this clear, a second initialize
    // would add new ones behind the old, and paths would be paired with throttles left from the
    // earlier list.
    disk_failures_.clear();
    for (const auto& path : disk_paths_)
    {
        std::error_code error;
        const auto type = std::filesystem::status(path, error).type();
        // A missing path gives a warning but stays in the list, because it may appear later, for
        // instance when a disk is mounted. With an error code passed in, status reports trouble
        // through the file type instead of throwing.
        if (type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::none)
            KELDO_LOG(Warning, format("Path '%s' not found.", path.string()));
        // Added for missing paths too, so that the two lists keep the same length and the lookup
        // by index in measure_disk_space stays in range.
        disk_failures_.emplace_back(boost::posix_time::seconds(60));
    }
    cpu_interval_ = clamped(prop::read_double(properties(), cpu_usage_measurement_interval_key));
    cpu_time_step_ = clamped(prop::read_double(properties(), cpu_usage_measurement_timestep_key));
    return true;
}

Component::Blocking_runnables System_status_grabber::create_blocking_runnables(const Component_context&)
{
    // Two separate runnables let each measurement keep its own interval. Both lambdas hold a bare
    // pointer to this object, so neither may run after the grabber is destroyed.
    return {std::make_shared<run::Simple_blocking_runnable>([this] { measure_disk_space(); }, disk_interval_),
            std::make_shared<run::Simple_blocking_runnable>([this] { measure_cpu_usage(); }, cpu_interval_)};
}

void System_status_grabber::measure_disk_space()
{
    // Held until the function returns, so the path list, the measuring and the sending are all
    // covered by one read access.
    const auto processing = processing_subject().read();
    Base_type_builder builder{std::vector<std::string>()};
    builder.set_source_id(instance_id());
    const System_info_handle info = builder.add_system_info();
    for (std::size_t i = 0; i < disk_paths_.size(); ++i)
    {
        const std::filesystem::path& path = disk_paths_[i];
        // A missing path is skipped until it exists again. Any other error of
        // the file system leaves that path out of this measurement with a
        // Warning (one a minute per path), and the others are measured: the
        // Disk Cleaner depends on these reports while the disk fills.
        std::error_code error;
        // The type is tested before the error, because status can also set the error for a path
        // that does not exist. In the other order, a missing path would be logged as a failure
        // instead of being skipped quietly.
        const auto type = std::filesystem::status(path, error).type();
        if (type == std::filesystem::file_type::not_found)
            continue;
        std::filesystem::space_info space{};
        // Called only after status has succeeded; a successful call would otherwise clear the
        // earlier error and hide it.
        if (!error)
            space = std::filesystem::space(path, error);
        // Catches a failure of either call. When space fails it sets its figures to the largest
        // possible value, so reporting them would show an enormous empty disk.
        if (error)
        {
            log::Log_record_header header(log::Severity::Warning);
            // Each path has its own throttle, so one disk that keeps failing does not silence the
            // warning for another.
            log::apply_log_throttle(header, disk_failures_.at(i));
            log::log_message(header,
                             format("[System_status_grabber] Could not measure the disk space of '%s': %s",
                                    path.string(), error.message()));
            continue;
        }
        // The available figure can be smaller than the free one, since it leaves out blocks
        // reserved for privileged users: with 10 GB free and 5 GB reserved, 5 GB are available.
        // All three share one type and the struct declares free before available, so the order
        // here needs care.
        info.add_space_info(path.string(), space.capacity, space.available, space.free);
    }
    // Sent even if no path could be measured; the message then carries system info without any
    // space entries.
    send(builder.make_message(), output_key);
}

void System_status_grabber::measure_cpu_usage()
{
    try
    {
        // A fresh monitor is made for each measurement and destroyed at the end of this statement.
        // The read access is taken only afterwards, so it is not held while the CPU is being
        // sampled.
        const ext::hwmon::CPU_usage usage = cpu_monitor_factory_()->measure(cpu_time_step_);
        const auto processing = processing_subject().read();
        Base_type_builder builder{std::vector<std::string>()};
        builder.set_source_id(instance_id());
        const System_info_handle info = builder.add_system_info();
        for (const auto& processor : usage.processors)
            info.add_cpu_info(processor.label, processor.percentage);
        // The total is a figure of its own from the monitor, not a sum over the processors added
        // above.
        info.set_cpu_usage(static_cast<float>(usage.total));
        send(builder.make_message(), output_key);
    }
    catch (const std::string& text)
    {
        // A thrown string is logged with its own text; anything else gets the general line below.
        // In both cases this run sends nothing more and the next one tries again.
        KELDO_LOG(Warning, "[System_status_grabber] Failed to run CPU usage monitor:" + text);
    }
    catch (...)
    {
        // The CPU runnable keeps its schedule whatever a measurement throws.
        KELDO_LOG(Warning, "[System_status_grabber] Unknown error trying to run CPU usage monitor.");
    }
}

} // namespace keldo::cmp::builtin
