// A source that measures, on two schedules, the disk space of a list of paths
// and the load of the processors, and sends each measurement as a message
// with one BaseSystemInfo.
#pragma once

#include "keldo/cmp/other_component.h"
#include "keldo/ext/hwmon/cpu_monitor.h"
#include "keldo/log/log_throttle.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::builtin
{

class System_status_grabber : public Other_component
{
  public:
    using Cpu_monitor_factory = std::function<std::unique_ptr<ext::hwmon::CPU_monitor_base>()>;

    explicit System_status_grabber(const Property_id_to_value_map* values = nullptr);
    ~System_status_grabber() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string disk_space_measurement_interval_key;
    static const std::string disk_space_paths_key;
    static const std::string cpu_usage_measurement_interval_key;
    static const std::string cpu_usage_measurement_timestep_key;

    // Bodies of the two runnables.
    void measure_disk_space();
    void measure_cpu_usage();

    // Makes the monitor of each CPU measurement; the Linux monitor by default.
    void set_cpu_monitor_factory(Cpu_monitor_factory factory) { cpu_monitor_factory_ = std::move(factory); }

  protected:
    bool initialize(const Component_context& context) override;
    Blocking_runnables create_blocking_runnables(const Component_context& context) override;

  private:
    double disk_interval_ = 5.0;
    double cpu_interval_ = 5.0;
    double cpu_time_step_ = 0.2;
    std::vector<std::filesystem::path> disk_paths_;
    // One per disk path: its failures are told at most once a minute.
    std::vector<log::Log_throttle> disk_failures_;
    Cpu_monitor_factory cpu_monitor_factory_;
};

} // namespace keldo::cmp::builtin
