// Before any Qt header: the transformer interface has a member named emit,
// which Qt defines away.
#include "keldo/lyr/base_type_safe_source.h"

#include "keldo/gui/scv/sensor_controller.h"

#include "keldo/cmp/service_lookup.h"
#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/prs/presentation_access.h"
#include "keldo/message_text.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/tsf/data_description.h"
#include "keldo/tsf/transformer.h"
#include "keldo/util/resource_uri.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QThread>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace keldo::gui::scv
{
namespace
{

namespace cm = keldo::pb::controlmessages::v1;
namespace units = keldo::pb::container::v1::units;
using sen::logic::Sensor_page_kind;

// Compared with a catalog record's source type in on_output_catalog(): a record of this type
// contributes its sink but no grabber.
const std::string network_reader_type = "keldo::cmp::plg::network::reader::Network_reader";

// A missing key and an empty value both come back as an empty string. Callers that must tell them
// apart ask resource_query_value() directly.
std::string query_value(const ::keldo::util::Uri_parser& parser, const std::string& key)
{
    return ::keldo::util::resource_query_value(parser, key).value_or(std::string());
}

} // namespace

const std::map<int, Sensor_page_kind>& Sensor_controller::page_kind_by_unit()
{
    // Built once, on first use; the language makes that initialization thread-safe. Data threads
    // look units up here without a lock, so the table must stay constant afterwards.
    static const std::map<int, Sensor_page_kind> table = []
    {
        std::map<int, Sensor_page_kind> rows;
        rows[2] = rows[3] = Sensor_page_kind::Compass;
        rows[4] = Sensor_page_kind::Thermometer;
        rows[31] = Sensor_page_kind::Quaternion;
        // Both ends of a range are included: {22, 30} gives nine rows and {5, 5} gives one. Unit
        // 31 lies between two ranges and keeps its Quaternion row, while 35 gets no row and
        // therefore no page.
        for (const auto& [first, last] : {std::pair{5, 5}, {22, 30}, {32, 34}, {39, 42}, {50, 55}})
            for (int unit = first; unit <= last; ++unit)
                rows[unit] = Sensor_page_kind::Time_series;
        return rows;
    }();
    return table;
}

const std::vector<boost::property_tree::ptree>& Sensor_controller::sensor_input_descriptions()
{
    static const std::vector<tsf::Description> descriptions = []
    {
        std::vector<tsf::Description> list;
        // The map iterates in ascending unit order, which gives the list its order. A unit added
        // to the table is accepted by the sources without a change here.
        for (const auto& [unit, kind] : page_kind_by_unit())
        {
            tsf::Description tree;
            tree.put(tsf::transport_key(), 0u);
            tsf::add_sensor_unit(static_cast<tsf::Unit_type>(unit), tree);
            list.push_back(std::move(tree));
        }
        return list;
    }();
    return descriptions;
}

Sensor_controller::Sensor_controller()
{
    // The result is not needed here: the call builds both static tables now instead of during the
    // first registration.
    sensor_input_descriptions();
}

Sensor_controller::~Sensor_controller()
{
    // A disconnect does not wait for a slot that a data thread is running.
    data_gate_->close();
    // A destructor is noexcept by default, so an exception leaving it would terminate the program.
    // On success the clean-up empties sources_, and the loop below has work only for sources that
    // were left behind.
    try
    {
        clean_up_sources();
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Log_record_header(log::Severity::Warning), e);
    }
    // Sources the layer could not be told about (its access gone) may still
    // be held by an adapter: they no longer call into this controller.
    for (const auto& [key, source] : sources_)
        source->output().disconnect_all_slots();
}

void Sensor_controller::set_sensor_manager(std::shared_ptr<sen::logic::Sensor_manager> manager)
{
    // Data threads read it while the GUI thread may set it.
    std::atomic_store(&sensor_manager_, std::move(manager));
}

std::shared_ptr<sen::logic::Sensor_manager> Sensor_controller::sensor_manager() const
{
    // Returns an owning copy. A data thread takes one copy per message, so a manager replaced
    // meanwhile stays alive until that message is done.
    return std::atomic_load(&sensor_manager_);
}

namespace
{

// Whether handle_control_message acts on the message.
bool concerns_sources(const cm::MessageBase& base)
{
    if (base.has_response() && base.response().type() == cm::GET_OUTPUT_CATALOG)
        return true;
    for (const auto& event : base.events())
        if (event.type() == cm::events::NEW_PIPELINE_STATE && event.has_newpipelinestateevent())
            return true;
    return false;
}

} // namespace

void Sensor_controller::on_control_message(const Control_message_handle& message)
{
    if (!message)
        return;
    // Control messages come on the control pipe's thread, while the window's
    // visibility, the reset and the readers of the sources are the GUI
    // thread's: the sources are registered and cleaned up there only.
    if (thread() != QThread::currentThread())
    {
        // Only what it acts on: a message posted is freed on the GUI thread,
        // and a component list or a discovery event may be large.
        if (!concerns_sources(*message->read()))
            return;
        // The captured handle keeps the message alive until the call runs. Qt discards the call if
        // this controller is destroyed before that.
        QMetaObject::invokeMethod(
            this, [this, message] { handle_control_message(message); }, Qt::QueuedConnection);
        return;
    }
    handle_control_message(message);
}

void Sensor_controller::handle_control_message(const Control_message_handle& message)
{
    // Kept for the whole function, since base refers to the message it gives access to.
    const auto reader = message->read();
    const cm::MessageBase& base = *reader;
    // Only the catalog depends on visibility: a hidden window registers nothing, whereas a stop
    // event below cleans up in either case.
    if (base.has_response() && base.response().type() == cm::GET_OUTPUT_CATALOG && visible_)
    {
        // Comes first so that a new catalog replaces the old sources instead of adding to them. A
        // response without a catalog therefore still removes them.
        clean_up_sources();
        on_output_catalog(base.response());
    }
    for (const auto& event : base.events())
    {
        if (event.type() != cm::events::NEW_PIPELINE_STATE || !event.has_newpipelinestateevent())
            continue;
        if (event.newpipelinestateevent().state() ==
            cm::events::NewPipelineStateEventMessage::RUNNINGSTATE_STOPPED)
            clean_up_sources();
        // The first pipeline state event decides; further ones in the same message are not looked
        // at.
        break;
    }
}

void Sensor_controller::on_output_catalog(const cm::ResponseBase& response)
{
    if (!response.HasExtension(cm::GetOutputCatalogResponseMessage::GetOutputCatalogResponse))
        return;
    const auto& extension =
        response.GetExtension(cm::GetOutputCatalogResponseMessage::GetOutputCatalogResponse);
    if (!extension.has_catalog())
        return;
    const cm::OutputCatalog catalog = extension.catalog();

    // Sets merge duplicates and sort the names. Records "a" and "b" that share the source "cam"
    // give the sinks a and b and the single grabber cam, hence three registrations: "Sensor a",
    // "Sensor b" and "Sensor cam".
    std::set<std::string> sinks;
    std::set<std::string> grabbers;
    std::set<std::string> streams;
    for (const auto& record : cmp::sensor_sources_from_catalog(catalog, {0, 1}))
    {
        sinks.insert(record.name);
        if (!record.source_name.empty() && record.source_type != network_reader_type)
        {
            grabbers.insert(record.source_name);
            streams.insert(record.stream_indices);
        }
    }
    struct Description
    {
        std::string sink;
        std::string grabber;
        std::string streams;
    };
    std::vector<Description> descriptions;
    for (const auto& sink : sinks)
        descriptions.push_back({sink, "", ""});
    for (const auto& grabber : grabbers)
        descriptions.push_back({"", grabber, ""});
    for (const auto& stream : streams)
        descriptions.push_back({"", "", stream});

    for (const auto& d : descriptions)
    {
        if (!d.streams.empty())
            continue;
        std::string name;
        // Each description has one field filled, so the grabber or the sink names the source.
        // "nameless" is left for a catalog record whose own name is empty.
        if (!d.grabber.empty())
            name = d.grabber;
        else if (!d.sink.empty())
            name = d.sink;
        else
            name = "nameless";
        // The query text is the only thing passed on: register_sensor_source() parses name, sink
        // and grabber back out of it.
        const std::string query =
            ::keldo::util::build_source_query("Sensor " + name, d.sink, d.grabber, d.streams, false);
        KELDO_LOG(Debug, format("Source extracted from catalog: %s", query));
        register_sensor_source(query);
    }
}

void Sensor_controller::register_sensor_source(const std::string& query)
{
    const ::keldo::util::Uri_parser parser = ::keldo::util::parse_resource_uri(query);
    lyr::Source_address address{query_value(parser, "name"), {}};
    lyr::Source_settings settings;
    // Only keys present in the query become address parameters, while the live settings below get
    // an empty string for a missing one.
    for (const char* key : {"sink", "grabber", "streams"})
        if (const auto value = ::keldo::util::resource_query_value(parser, key))
            address.parameters[key] = *value;
    settings.live.endpoint_name = query_value(parser, "sink");
    settings.live.source_id = query_value(parser, "grabber");
    settings.live.streams = query_value(parser, "streams");
    // Copied for the log lines before address is moved into the source; a query without a name is
    // shown whole.
    const std::string shown = address.name.empty() ? query : address.name;

    const auto access = presentation_access_.lock();
    if (!access)
    {
        KELDO_LOG(
            Warning,
            format("Cannot register source '%s' because presentation presentation access is not available "
                   "anymore.",
                   shown));
        return;
    }
    auto source =
        std::make_shared<lyr::Base_type_safe_source>(std::move(address), sensor_input_descriptions());
    source->set_settings(settings);
    if (!access->create_presentation_sink(source))
    {
        KELDO_LOG(Error, format("Sensor_controller: Error registering keldo message source '%s'.", shown));
        return;
    }
    // Reached only when the layer accepted the source, so a refused one is neither listed nor
    // connected. The identifier is the key that unregister_all() later gives back to the layer.
    sources_.emplace(source->identifier(), source);
    // The connection lives as long as the source, which may outlive this
    // controller in an adapter: deliveries pass the controller's gate.
    source->output().connect([this, gate = data_gate_](const std::shared_ptr<tsf::Data>& data)
                             { gate->run([&] { on_sensor_data(data); }); });
}

void Sensor_controller::on_sensor_data(const std::shared_ptr<tsf::Data>& data)
{
    // Exceptions never reach the delivering thread: a unit without a page
    // is reported once per unit, other errors through a throttle.
    int unit_without_page = -1;
    try
    {
        if (data)
            handle_sensor_data(*data, unit_without_page);
    }
    catch (const std::exception& e)
    {
        log::Log_record_header header(log::Severity::Warning);
        {
            // Guards reported_units_ and data_errors_, which several data threads may reach at
            // once. The block ends before the logging, so no thread waits for another's log output
            // here.
            const std::lock_guard<std::mutex> lock(warnings_mutex_);
            // insert() reports true only for a new entry: the first failure with unit 35 is
            // logged, and later ones with 35 stay silent. A value of -1 means another error, which
            // goes through the shared throttle.
            if (unit_without_page >= 0)
                header.enabled = reported_units_.insert(unit_without_page).second;
            else
                log::apply_log_throttle(header, data_errors_);
        }
        log::log_exception(header, e);
        if (unit_without_page >= 0 && header.enabled)
            KELDO_LOG(Warning,
                      format("Sensor_controller: no sensor page for the unit %s; the rest of the message "
                             "was not shown",
                             std::to_string(unit_without_page)));
    }
}

// The first message naming a sensor creates it and fixes its size; later messages only write
// values into it. Data without a container, or arriving while no manager is set, is dropped.
void Sensor_controller::handle_sensor_data(const tsf::Data& data, int& unit_without_page)
{
    if (!data.container)
        return;
    const auto manager = sensor_manager();
    if (!manager)
        return;
    const auto reader = data.read();
    for (const auto& sensor : reader->sensors())
    {
        const std::string& name = sensor.name();
        std::uint64_t count = static_cast<std::uint64_t>(sensor.doublevalue_size());
        if (manager->exists_sensor(name))
        {
            const std::uint64_t expected =
                manager->get_number_of_rows(name) * manager->get_number_of_columns(name);
            // Indexes are cast to int further down, so a size above 2147483647 is refused before
            // count can be compared with it.
            if (expected > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                throw Bad_cast_to();
            if (count != expected)
            {
                const std::lock_guard<std::mutex> lock(warnings_mutex_);
                // The lock is held until the throttle has been applied, because the iterator
                // points into a map that unregister_all() clears on the GUI thread. A sensor that
                // the manager already had may lack an entry, so one is made here.
                auto throttle = dimension_warnings_.find(name);
                if (throttle == dimension_warnings_.end())
                    throttle =
                        dimension_warnings_.emplace(name, log::Log_throttle(boost::posix_time::seconds(10)))
                            .first;
                log::Log_record_header header(log::Severity::Warning);
                log::apply_log_throttle(header, throttle->second);
                log::log_message(header,
                                 format("Sensor '%s': dimension of received data is not constant", name));
                // Writes only what both sides have. For a sensor of 9 values, a message with 12
                // writes the first 9, and one with 4 writes indexes 0 to 3 and leaves the others
                // untouched.
                count = std::min(count, expected);
            }
        }
        else
        {
            // A sensor without units counts as unit 0, which has no row in the table and so ends
            // in the throw below.
            const int unit = sensor.has_units() ? static_cast<int>(sensor.units().unitvalue()) : 0;
            const auto kind = page_kind_by_unit().find(unit);
            if (kind == page_kind_by_unit().end())
            {
                // Ends the handling of this message: its later sensors are not shown.
                unit_without_page = unit;
                throw std::out_of_range("invalid map<K, T> key");
            }
            // Created with the received count by 1, so rows times columns equals this count when
            // the next message is checked.
            manager->create_sensor(name, units::Unit::UnitType_Name(static_cast<units::Unit_UnitType>(unit)),
                                   kind->second, count, 1);
            const std::lock_guard<std::mutex> lock(warnings_mutex_);
            dimension_warnings_.emplace(name, log::Log_throttle(boost::posix_time::seconds(10)));
        }
        for (std::uint64_t index = 0; index < count; ++index)
            manager->set_value_at_index(name, static_cast<std::int64_t>(index),
                                        sensor.doublevalue(static_cast<int>(index)));
    }
}

void Sensor_controller::clean_up_sources()
{
    if (sources_.empty())
        return;
    const auto access = presentation_access_.lock();
    // The sources stay in sources_ when the access is gone, so a later call can still release
    // them, or the destructor can disconnect their slots.
    if (!access)
    {
        KELDO_LOG(
            Warning,
            "Cannot clean up sources because presentation presentation access is not available anymore.");
        return;
    }
    unregister_all(*access);
}

void Sensor_controller::unregister_all(lyr::Presentation_access& access)
{
    for (const auto& [key, source] : sources_)
    {
        access.release_presentation_sink(key);
        KELDO_LOG(Debug,
                  format("unregister_all: Source '%s' has been unregistered.", source->address().name));
    }
    sources_.clear();
    // Deletes whatever sensors the manager holds, not just those created from these sources.
    if (const auto manager = sensor_manager())
        for (const auto& name : manager->sensor_names())
            manager->delete_sensor(name);
    const std::lock_guard<std::mutex> lock(warnings_mutex_);
    // Sensors created later start with a fresh throttle. reported_units_ is kept, so a unit
    // without a page is reported once in the controller's lifetime, not once per catalog.
    dimension_warnings_.clear();
}

void Sensor_controller::set_presentation_access(std::weak_ptr<lyr::Presentation_access> access)
{
    // Held weakly: the controller does not keep the layer alive and must lock the pointer for each
    // use.
    presentation_access_ = std::move(access);
    KELDO_LOG(Debug, presentation_access_.expired() ? "Sensor_controller: presentation_access has been reset"
                                                    : "Sensor_controller: presentation_access has been set");
}

void Sensor_controller::on_window_visible(bool visible)
{
    // Showing the window registers nothing by itself; sources appear with the next catalog
    // response handled while visible_ is true.
    visible_ = visible;
    if (!visible)
        clean_up_sources();
}

void Sensor_controller::reset()
{
    // Leaves visibility, access and sensor manager as they are, so the next catalog can register
    // sources again.
    clean_up_sources();
}

std::vector<std::string> Sensor_controller::source_keys() const
{
    std::vector<std::string> keys;
    for (const auto& [key, source] : sources_)
        keys.push_back(key);
    return keys;
}

std::vector<std::string> Sensor_controller::source_names() const
{
    std::vector<std::string> names;
    // Same map order as source_keys(), so equal positions in both lists mean the same source while
    // sources_ is unchanged.
    for (const auto& [key, source] : sources_)
        names.push_back(source->address().name);
    return names;
}

} // namespace keldo::gui::scv
