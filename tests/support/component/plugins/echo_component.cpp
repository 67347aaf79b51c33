// A fixture plugin that uses every helper of the plugin base: it answers each
// input message with a message of its own class, offers one blocking runnable
// and takes the processing lock both ways once the pipeline has started. It
// also offers a discoverer factory with one discoverer that finds nothing;
// the discoverer and its shared pointer's control block are code of this
// library.
#include "keldo/cmp/plg/plugin_export.h"

#include "keldo/log/logger.h"
#include "keldo/res/discoverer.h"
#include "keldo/run/blocking_runnable.h"

#include <atomic>

namespace keldo::test::plg
{
namespace
{
using keldo::cmp::Component_info;
using keldo::cmp::Component_pipe;
using keldo::cmp::Message_type_set;

// Defined here so that deleting it runs code of this library.
class Echo_message : public keldo::cmp::Message
{
  public:
    const std::string& get_type() const override
    {
        static const std::string type = "keldo::test::plg::Echo_message";
        return type;
    }
};

class Echo_discoverer : public keldo::res::Discoverer
{
  public:
    std::string name() const override { return "keldo::test::plg::Echo_discoverer"; }
    void discover(const Collector&) override {}
    void rediscover(const Device_message&, const Collector&) override {}
};

class Echo_discoverer_factory : public keldo::res::Discoverer_factory
{
  public:
    std::vector<std::shared_ptr<keldo::res::Discoverer>> create_discoverers() override
    {
        return {std::make_shared<Echo_discoverer>()};
    }
};

class Ticker : public keldo::run::Blocking_runnable
{
  public:
    Ticker() : Blocking_runnable(0.001, run_at_once) {}

  protected:
    void run_once() override {}
};
} // namespace

class Echo_component : public keldo::cmp::plg::Plugin_component_implementation
{
  public:
    Echo_component(const keldo::cmp::plg::Plugin_callback_data& callbacks,
                   const keldo::cmp::Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        keldo::cmp::plg::refuse_stored_values(values, static_component_info());
        add_property("greeting", keldo::cmp::plg::make_property("Greeting", "What the echo says.", "hello"));
        add_property("loud", keldo::cmp::plg::make_property("Loud", "Whether the echo shouts.", false));
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::test::plg::Echo_component",
            {{"input", Component_pipe(Message_type_set({"any"}), "Input", "What is echoed.")}},
            {{"output", Component_pipe(Message_type_set({"any"}), "Output", "The echoes.")}},
            keldo::cmp::message_processing_policy::Concurrent, "Echo component", "Answers every message.", {},
            "");
        return info;
    }
    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const keldo::cmp::Component_context&) override
    {
        const auto greeting = property_access().get_property("greeting")->get_value();
        KELDO_LOG(Info,
                  make_log_message(format_string_of("Greeting '%s'.", std::get<std::string>(greeting))));
        return true;
    }

    std::vector<keldo::run::Runnable*>
    create_blocking_runnables(const keldo::cmp::Component_context&) override
    {
        return {new Ticker()};
    }

    void pipeline_started() override
    {
        {
            auto shared = lock_processing_shared();
        }
        auto exclusive = lock_processing_exclusive(
            static_cast<std::int32_t>(keldo::cmp::Component_change_event::Exclusive_delivery));
    }

    bool process_message(const std::string&, const keldo::cmp::plg::Input_message&,
                         const keldo::cmp::Delivery_record&) override
    {
        return send_output_message(std::make_unique<Echo_message>(), "output");
    }

  private:
    static std::string format_string_of(const char* pattern, const std::string& text)
    {
        return keldo::cmp::plg::format_string(pattern, text);
    }
};

} // namespace keldo::test::plg

KELDO_COMPONENT_PLUGIN(keldo::test::plg::Echo_component)
KELDO_COMPONENT_PLUGIN_DISCOVERER_FACTORY(keldo::test::plg::Echo_discoverer_factory)
