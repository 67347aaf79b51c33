// The WSDD Server: makes the ONVIF Server linked to its "onvif_server" pipe
// discoverable with WS-Discovery 2005/04. Initialisation reads the linked
// server's address and scopes into the configuration (with a new endpoint
// address every time); the engine runs the target service that announces it
// (Hello, Bye) and answers Probe and Resolve while the pipeline runs.
#include "keldo/ext/gsoap/disco/server/wsdd_server.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/exception.h"
#include "keldo/ext/gsoap/disco/client/wsdd_client.h"
#include "keldo/ext/gsoap/disco/conf/wsdd_server_event_handler.h"
#include "keldo/ext/gsoap/onvif/server/onvif_server_settings.h"
#include "keldo/sch/pipe_connection_check.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <memory>

namespace keldo::cmp::plg::onvif::wsdd
{

namespace gsoap = keldo::ext::gsoap;

namespace
{
// "urn:uuid:" and a random version-4 UUID in lower case.
std::string random_urn_uuid()
{
    // The generator is a temporary made for each call, so calls share no generator state. The
    // result has 45 characters: the 9 of the prefix and the 36 of the UUID text.
    return "urn:uuid:" + boost::uuids::to_string(boost::uuids::random_generator()());
}
} // namespace

// The configuration is the only state: initialize() builds it from the linked servers, and
// create_blocking_runnables() passes it to the target service. No message is processed here, since
// the component has no input pipes and its link serves to find the servers.
class Wsdd_server final : public Plugin_component_implementation
{
  public:
    Wsdd_server(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info());
    }

    static const Component_info& static_component_info()
    {
        // The empty pipe list means no inputs. The link runs from this component's output to the
        // ONVIF Server's input, although the information is read from the server; initialize()
        // looks the pipe up by the id given here.
        static const Component_info info(
            "keldo::cmp::plg::onvif::wsdd::Wsdd_server", {},
            builtin::make_pipes({{"onvif_server",
                                  {message_type::empty()},
                                  "ONVIF Server",
                                  "Should be linked to the 'WSDD Server' input pipe of the ONVIF Server."}}),
            2, "WSDD Server",
            "The WSDD Server component enables ONVIF Servers to be discovered over the network, so they\ncan "
            "be "
            "detected by ONVIF client software.\n\nEnsure that the WSDD Server is linked to the \u2018WSDD "
            "Server\u2019 input pipe of an ONVIF Server component.\nIt is possible to link more than one "
            "ONVIF "
            "Server to the WSDD Server component.",
            {Component_keyword("onvif", "ONVIF"), Component_keyword::network()},
            // The ONVIF badge sending discovery waves.
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="126.4333" height="114.9394" )"
            R"(viewBox="0 0 126.4333 114.9394"><title>onvif</title>)"
            R"(<rect x="8" y="40" width="110" height="66" rx="12" fill="#1f5fa8"/>)"
            R"(<path d="M38 30 Q63 6 88 30" stroke="#1f5fa8" stroke-width="6" fill="none"/>)"
            R"(<path d="M50 34 Q63 22 76 34" stroke="#1f5fa8" stroke-width="6" fill="none"/>)"
            R"(<text x="63.2" y="82" font-family="sans-serif" font-size="26" font-weight="bold" fill="#ffffff" )"
            R"(text-anchor="middle">ONVIF</text></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context& context) override
    {
        Plugin_component_implementation::initialize(context);
        const std::string prefix = describe();
        const auto connections = sch::connection_information(context, prefix, true);
        if (!connections)
            return false;
        // The lower bound of zero lets an unlinked component pass. The list is then empty, the
        // loop below does nothing, and initialisation succeeds with a configuration that holds no
        // services.
        const auto servers = sch::check_output_pipe_connections(
            *connections, instance_id(), get_component_info(), "onvif_server",
            sch::Connection_count_interval::closed(0, 1), std::nullopt, prefix);
        if (!servers)
            return false;
        std::vector<gsoap::wsdd::Target_service> services;
        for (const auto& server : *servers)
        {
            // The settings are read from the linked component itself, so host, port and scopes
            // need not be entered a second time here.
            const auto settings =
                gsoap::onvif::server::Onvif_server_settings::read_component(*server, *connections);
            // One server with unreadable settings fails the whole initialisation. configuration_
            // is assigned only after the loop, so it then keeps its earlier value.
            if (!settings)
                return false;
            // Each server becomes its own target service with its own endpoint address. The scheme
            // is put in front here, so url_text() has to come without one.
            services.push_back(gsoap::wsdd::make_target_service(random_urn_uuid(), settings->device.scopes(),
                                                                {"http://" + settings->url.url_text()}));
        }
        // The list is moved into a configuration that is const from here on. A new initialisation
        // replaces the pointer and not the object, so a runnable created earlier keeps the
        // configuration it started with.
        configuration_ = std::make_shared<const gsoap::wsdd::Wsdd_server_configuration>(std::move(services));
        return true;
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        // Needs a preceding successful initialize(), which sets the configuration used below.
        const std::string prefix = format_string("WSDD Server \"%s\"", instance_id());
        // The event handler and the server get the same configuration object, so both work from
        // the same services. The handler is then moved into the server, which owns it from there.
        auto handler = std::make_unique<gsoap::disco::conf::Wsdd_server_event_handler>(
            configuration_, prefix, gsoap::wsdd::Wsdd_logging_settings{});
        return {new gsoap::disco::server::Wsdd_server(gsoap::disco::client::multicast_port,
                                                      gsoap::disco::client::multicast_group(), configuration_,
                                                      std::move(handler), prefix, std::nullopt)};
    }

    // The runnable does the work, so there is nothing to start or stop here.
    bool start() override { return true; }
    bool stop() override { return true; }

  private:
    // Null until the first successful initialize(); shared with the event handler and the server
    // of each runnable.
    std::shared_ptr<const gsoap::wsdd::Wsdd_server_configuration> configuration_;
};

} // namespace keldo::cmp::plg::onvif::wsdd

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::onvif::wsdd::Wsdd_server)
