// The scene viewer's sensor sources: one presentation source per sink or
// grabber of the connected system's output catalog, whose container
// messages' sensors (their double values) become sensors of the sensor
// manager that the sensor pane shows.
#pragma once

#include "keldo/gui/sen/logic/sensor_manager.h"
#include "keldo/gui/util/module_controller.h"
#include "keldo/log/log_throttle.h"
#include "keldo/lyr/msg/sys/lifetime_gate.h"
#include "keldo/tsf/data.h"

#include <QObject>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/property_tree/ptree.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace keldo::pb::controlmessages::v1
{
class ResponseBase;
}

namespace keldo::lyr
{
class Base_type_safe_source;
class Presentation_access;
} // namespace keldo::lyr

namespace keldo::gui::scv
{

class Sensor_controller : public QObject
{
    Q_OBJECT

  public:
    using Control_message_handle = util::Module_controller::Control_message_handle;

    Sensor_controller();
    ~Sensor_controller() override;

    // The page kind of each unit that has one, and the data descriptions a
    // sensor source accepts: one per unit of that table, in unit order.
    static const std::map<int, sen::logic::Sensor_page_kind>& page_kind_by_unit();
    static const std::vector<boost::property_tree::ptree>& sensor_input_descriptions();

    // Responses and events of the connected system, from any thread:
    // handled in the controller's (GUI) thread, at once when called there.
    void on_control_message(const Control_message_handle& message);
    void set_presentation_access(std::weak_ptr<lyr::Presentation_access> access);
    void on_window_visible(bool visible);
    void reset();
    void set_sensor_manager(std::shared_ptr<sen::logic::Sensor_manager> manager);
    std::shared_ptr<sen::logic::Sensor_manager> sensor_manager() const;

    // The slot of every registered source's data signal, on the delivering
    // thread. Errors of a message end its handling and are logged here.
    void on_sensor_data(const std::shared_ptr<tsf::Data>& data);

    // Unregisters every source and deletes every sensor through the current
    // access; nothing when there are no sources or the access is gone.
    void clean_up_sources();
    // The keys of the registered sources, in order.
    std::vector<std::string> source_keys() const;
    // The display names of the registered sources, in key order.
    std::vector<std::string> source_names() const;

  private:
    void handle_control_message(const Control_message_handle& message);
    void on_output_catalog(const ::keldo::pb::controlmessages::v1::ResponseBase& response);
    void register_sensor_source(const std::string& query);
    void unregister_all(lyr::Presentation_access& access);
    // Its throws pass to the caller; a unit without a page is written to
    // unit_without_page before it throws.
    void handle_sensor_data(const tsf::Data& data, int& unit_without_page);

    bool visible_ = false;
    std::weak_ptr<lyr::Presentation_access> presentation_access_;
    std::map<std::string, std::shared_ptr<lyr::Base_type_safe_source>> sources_;
    std::shared_ptr<sen::logic::Sensor_manager> sensor_manager_;
    // Reached from the data threads and the GUI thread.
    std::mutex warnings_mutex_;
    std::map<std::string, log::Log_throttle> dimension_warnings_;
    // Units without a page that were already reported, once each.
    std::set<int> reported_units_;
    log::Log_throttle data_errors_{boost::posix_time::seconds(10)};
    // The sources' data threads reach this controller only through it; the
    // destructor closes it first, which waits for a delivery that is inside.
    const std::shared_ptr<lyr::msg::sys::Lifetime_gate> data_gate_ =
        std::make_shared<lyr::msg::sys::Lifetime_gate>();
};

} // namespace keldo::gui::scv
