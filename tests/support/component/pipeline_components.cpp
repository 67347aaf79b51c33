/*
 * Registers five component types with the component manager and runs all of them on one class. The
 * description an instance is built with decides what it can do: handling and stopping look up
 * "output" in it before they send. The manager calls a factory for each instance, whose properties
 * are then read anew at each step to decide on delays, failures and messages. Both processing
 * entries lead to one handler, which files what arrives into lists under received_mutex_, so that
 * a test can read them while pipeline threads still deliver.
 */
#include "pipeline_components.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/own_container.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "probe_component.h"

#include <chrono>
#include <thread>

namespace keldo::test
{
namespace
{

// The first call builds all five descriptions. Components keep the returned reference rather than
// a copy, so the object behind it has to outlive them.
const cmp::Component_info& info_of(const std::string& type)
{
    // Never destroyed: a component whose step was given up may still read its
    // description on a pool thread while the program exits.
    static const cmp::Component_info& source = *new cmp::Component_info(
        make_component_info(source_type(), "Test source", {}, {{"output", {"any"}}}, 1));
    static const cmp::Component_info& pass_through = *new cmp::Component_info(make_component_info(
        pass_through_type(), "Test pass-through", {{"input", {"any"}}}, {{"output", {"any"}}}, 1));
    // The last argument is what sets this apart from the plain pass-through: 1 for the types that
    // take one message at a time, 0 for the concurrent ones.
    static const cmp::Component_info& concurrent_pass_through = *new cmp::Component_info(
        make_component_info(concurrent_pass_through_type(), "Test concurrent pass-through",
                            {{"input", {"any"}}}, {{"output", {"any"}}}, 0));
    static const cmp::Component_info& sink =
        *new cmp::Component_info(make_component_info(sink_type(), "Test sink", {{"input", {"any"}}}, {}, 1));
    static const cmp::Component_info& concurrent_sink = *new cmp::Component_info(
        make_component_info(concurrent_sink_type(), "Test concurrent sink", {{"input", {"any"}}}, {}, 0));
    if (type == source_type())
        return source;
    if (type == pass_through_type())
        return pass_through;
    if (type == concurrent_pass_through_type())
        return concurrent_pass_through;
    if (type == sink_type())
        return sink;
    // Also the answer for a name that matches none of the five, so callers pass only the names
    // from the functions below.
    return concurrent_sink;
}

} // namespace

const std::string& source_type()
{
    static const std::string type = "keldo::test::Source";
    return type;
}

const std::string& pass_through_type()
{
    static const std::string type = "keldo::test::Pass_through";
    return type;
}

const std::string& concurrent_pass_through_type()
{
    static const std::string type = "keldo::test::Concurrent_pass_through";
    return type;
}

const std::string& sink_type()
{
    static const std::string type = "keldo::test::Sink";
    return type;
}

const std::string& concurrent_sink_type()
{
    static const std::string type = "keldo::test::Concurrent_sink";
    return type;
}

// The work sits in the initialiser of a static, so when several threads make the first call, one
// registers and the others wait for it.
std::shared_ptr<cmp::man::Component_manager> register_pipeline_components()
{
    // Kept for the whole run: the manager forgets its types when its last holder goes.
    static const std::shared_ptr<cmp::man::Component_manager> manager = []
    {
        auto live = cmp::man::Component_manager::instance();
        // Taking addresses works because these functions return references to static strings, not
        // temporaries.
        for (const std::string* type : {&source_type(), &pass_through_type(), &concurrent_pass_through_type(),
                                        &sink_type(), &concurrent_sink_type()})
        {
            const cmp::Component_info& info = info_of(*type);
            // Capturing info by reference is sound after the loop ends, as it refers to a
            // description that is never destroyed. The value map goes unused: a new instance
            // starts with the defaults from its constructor.
            live->register_component(info, [&info](const cmp::Property_id_to_value_map*)
                                     { return std::make_shared<Pipeline_test_component>(info); });
        }
        return live;
    }();
    return manager;
}

const std::string& Numbered_message::get_type() const
{
    static const std::string type = "test_number";
    return type;
}

Pipeline_test_component::Pipeline_test_component(const cmp::Component_info& info) : info_(info)
{
    // With the defaults below, each step succeeds without delay, stopping sends nothing, and
    // containers are kept and passed on unchanged.
    add_property("fail_initialize", cmp::prop::make_bool_property("Fail initialize", "", false));
    add_property("fail_start", cmp::prop::make_bool_property("Fail start", "", false));
    add_property("initialize_delay_ms", cmp::prop::make_int_property("Initialize delay", "", 0));
    add_property("start_delay_ms", cmp::prop::make_int_property("Start delay", "", 0));
    add_property("stop_delay_ms", cmp::prop::make_int_property("Stop delay", "", 0));
    add_property("notify_delay_ms", cmp::prop::make_int_property("Notify delay", "", 0));
    add_property("process_delay_ms", cmp::prop::make_int_property("Process delay", "", 0));
    add_property("stop_sends", cmp::prop::make_int_property("Messages sent at stop", "", 0));
    add_property("change", cmp::prop::make_bool_property("Change containers in place", "", false));
    add_property("note", cmp::prop::make_bool_property("Note containers as they arrive", "", false));
    cmp::Property_attributes secret = cmp::default_property_attributes();
    cmp::add_secret_attribute(secret);
    add_property("password",
                 std::make_unique<cmp::Property>(Message_text("Password"), Message_text(""),
                                                 cmp::Property_value(std::string()),
                                                 cmp::Property_value_range(), cmp::Property_dependencies(),
                                                 secret, cmp::Property_attributes(), cmp::Property::single));
}

void Pipeline_test_component::pipeline_started()
{
    // Counted after the delay, so a raised notify_calls means the sleep is over. The other life
    // cycle steps count first, and there a raised count means only that the call has begun.
    sleep_for_property("notify_delay_ms");
    ++notify_calls;
}

void Pipeline_test_component::emit(int number)
{
    // Does not check that the type has an "output" pipe; stop() does so before it calls this.
    send(std::make_shared<Numbered_message>(number), "output");
}

void Pipeline_test_component::emit_container(const std::string& source_id)
{
    auto container = std::make_shared<cmp::msg::Base_type>();
    // Set before the container is wrapped, while no other thread can see it, so no lock is needed.
    container->set_sourceid(source_id);
    send(std::make_shared<cmp::msg::Base_type_safe_message>(
             std::make_shared<cmp::msg::Base_type_safe>(std::move(container))),
         "output");
}

std::vector<std::string> Pipeline_test_component::noted_source_ids() const
{
    // The list is copied under the lock, so the caller's copy stays as it is while more messages
    // arrive.
    const std::lock_guard<std::mutex> lock(received_mutex_);
    return noted_;
}

std::size_t Pipeline_test_component::noted_count() const
{
    const std::lock_guard<std::mutex> lock(received_mutex_);
    return noted_.size();
}

std::vector<std::string> Pipeline_test_component::kept_source_ids() const
{
    std::vector<std::string> ids;
    const std::lock_guard<std::mutex> lock(received_mutex_);
    // Reads each container now, so a change made in place after arrival shows here. The
    // container's read lock is taken while received_mutex_ is held; handle() must not hold the two
    // in the opposite order, or the threads could block each other.
    for (const auto& kept : kept_)
        ids.push_back(cmp::message_cast<cmp::msg::Base_type_safe_message>(kept)
                          ->get_base_type_safe()
                          ->read()
                          ->sourceid());
    return ids;
}

std::vector<int> Pipeline_test_component::received() const
{
    const std::lock_guard<std::mutex> lock(received_mutex_);
    return received_;
}

std::size_t Pipeline_test_component::received_count() const
{
    const std::lock_guard<std::mutex> lock(received_mutex_);
    return received_.size();
}

bool Pipeline_test_component::initialize(const cmp::Component_context&)
{
    ++initialize_calls;
    sleep_for_property("initialize_delay_ms");
    return !cmp::prop::read_bool(properties(), "fail_initialize");
}

bool Pipeline_test_component::start()
{
    // A failing start is still counted and still takes its delay: with "fail_start" and a delay of
    // 200, start_calls rises, 200 ms pass, then false is returned.
    ++start_calls;
    sleep_for_property("start_delay_ms");
    return !cmp::prop::read_bool(properties(), "fail_start");
}

bool Pipeline_test_component::stop()
{
    ++stop_calls;
    // The delay comes before the sending. With "stop_sends" at 3, the numbers 0, 1 and 2 then go
    // out in that order; a type without "output" sends none.
    sleep_for_property("stop_delay_ms");
    // What it still holds, given out as it stops, as an encoder drains.
    if (info_.output_pipes().count("output") != 0)
        for (int n = 0, count = cmp::prop::read_int(properties(), "stop_sends"); n < count; ++n)
            emit(n);
    return true;
}

bool Pipeline_test_component::process_message(const std::string& pipe, const Input_message& message,
                                              const cmp::Delivery_record&)
{
    return handle(pipe, message);
}

bool Pipeline_test_component::process_message_exclusive(const std::string& pipe, const Input_message& message,
                                                        const cmp::Delivery_record&)
{
    // Same handling as the other entry. Calls may overlap in the concurrent types, which is why
    // the handler locks around its lists.
    return handle(pipe, message);
}

bool Pipeline_test_component::handle(const std::string& pipe, const Input_message& message)
{
    // Slept before anything is recorded and without the lock, so overlapping calls do not queue
    // behind each other's delay and readers are not held up.
    sleep_for_property("process_delay_ms");
    if (const auto* numbered = dynamic_cast<const Numbered_message*>(message.get()))
    {
        const std::lock_guard<std::mutex> lock(received_mutex_);
        received_.push_back(numbered->number());
    }
    // Anything but a container ends here, passed on unchanged where there is an output.
    if (message->get_type() != cmp::message_type::base_type_safe())
    {
        if (info_.output_pipes().count("output") != 0)
            forward(pipe, message, message, "output");
        return true;
    }
    // Tested before "change", so with both set the container is only noted: it is neither changed,
    // kept nor passed on.
    if (cmp::prop::read_bool(properties(), "note"))
    {
        // As a File Writer does: read under the container's read lock, then let go.
        std::string id = cmp::message_cast<cmp::msg::Base_type_safe_message>(message)
                             ->get_base_type_safe()
                             ->read()
                             ->sourceid();
        // Locked only after the id has been read, so the container's lock and this one are not
        // held together.
        const std::lock_guard<std::mutex> lock(received_mutex_);
        noted_.push_back(std::move(id));
        return true;
    }
    if (!cmp::prop::read_bool(properties(), "change"))
    {
        {
            // The inner block releases the lock before forward(), so nothing that call runs finds
            // the list locked. Keeping the message makes this component a lasting holder of the
            // container.
            const std::lock_guard<std::mutex> lock(received_mutex_);
            kept_.push_back(message);
        }
        if (info_.output_pipes().count("output") != 0)
            forward(pipe, message, message, "output");
        return true;
    }
    const cmp::msg::Own_container own(message);
    own.write()->set_sourceid("changed");
    if (own.copied())
        ++changed_copies;
    // own.message() goes out instead of message: if the change was made on a copy, the original
    // still has its old source id.
    if (info_.output_pipes().count("output") != 0)
        forward(pipe, message, own.message(), "output");
    return true;
}

void Pipeline_test_component::sleep_for_property(const std::string& id) const
{
    // Read at each call, so a new value counts from the next step on. Zero or less means no sleep.
    const int milliseconds = cmp::prop::read_int(properties(), id);
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace keldo::test
