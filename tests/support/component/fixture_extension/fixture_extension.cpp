// The fixture extension: offers "program_options" with the option
// `fixture-exit-code`, which ends the program with its value, and the flag
// `fixture-ping-control`, with which it sends one PING to the service's own
// control socket (v2-ser-net-url) as every internal client reaches it, with
// the CURVE client part when the service runs with CURVE, and prints
// "Fixture ping: curve on|off, answered <id>" or "..., failed: <reason>".
// The setting "refuse_settings": true makes set_settings throw. With
// KELDO_TEST_FIXTURE_DISCOVERY_SECONDS set when it is made, it also offers a
// discoverer whose look keeps running code of this library for that long.
// The setting "discovered_devices_file" names a file holding one serialized
// control message of DISCOVERED_DEVICE events; a discoverer of the extension
// reports that message in every look, as if it had found those devices.
#include "support/component/fixture_extension/fixture_probe.h"

#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"
#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

#include <boost/program_options/value_semantic.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#ifndef KELDO_FIXTURE_VERSION
// Applies when the build passes no version of its own. Any value other than 1 turns off the
// KELDO_EXTENSION path at the end of the file, and the entry points are then exported by hand with
// this number as the answer.
#define KELDO_FIXTURE_VERSION 1
#endif

namespace keldo::test
{

namespace po = boost::program_options;

class Busy_discoverer : public res::Discoverer
{
  public:
    explicit Busy_discoverer(int seconds) : seconds_(seconds) {}
    std::string name() const override { return "keldo::test::Busy_discoverer"; }
    // Never calls the collector, so a look ends with no report. A duration of zero or less returns
    // at once.
    void discover(const Collector&) override
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
        // Sleeps in short steps instead of once, so that control keeps coming back into this
        // library's code; 2 seconds make at most about 200 steps.
        while (std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void rediscover(const Device_message&, const Collector&) override {}

  private:
    int seconds_;
};

// Reports what the file holds, read anew in each look; a file that is
// missing or holds no control message ends the look with an exception.
class File_discoverer : public res::Discoverer
{
  public:
    explicit File_discoverer(std::string path) : path_(std::move(path)) {}
    std::string name() const override { return "keldo::test::File_discoverer"; }
    void discover(const Collector& collector) override
    {
        std::ifstream in(path_, std::ios::binary);
        // The extra parentheses around the first iterator keep the line from being parsed as a
        // function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto message = std::make_shared<pb::controlmessages::v1::MessageBase>();
        // Reading through the buffer iterators leaves the stream's state alone, so a failure seen
        // here comes from opening the file. Without this test a missing file would be reported as
        // one that holds no message.
        if (!in.good() && !in.eof())
            throw std::runtime_error("Cannot read the discovered devices file '" + path_ + "'.");
        // Protobuf parses zero bytes as a valid empty message, so emptiness needs its own test.
        // The partial parse also accepts a message whose required fields are unset.
        if (bytes.empty() || !message->ParsePartialFromString(bytes))
            throw std::runtime_error("The discovered devices file '" + path_ + "' holds no control message.");
        collector(std::make_shared<Reader_writer_safe<pb::controlmessages::v1::MessageBase>>(std::move(message)));
    }
    void rediscover(const Device_message&, const Collector&) override {}

  private:
    std::string path_;
};

class Fixture_discoverer_factory : public res::Discoverer_factory
{
  public:
    void add(std::shared_ptr<res::Discoverer> discoverer) { discoverers_.push_back(std::move(discoverer)); }
    // Hands out the same shared instances on each call, not new ones. A discoverer added later
    // shows up only in the next call's result.
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override { return discoverers_; }

  private:
    std::vector<std::shared_ptr<res::Discoverer>> discoverers_;
};

class Fixture_extension : public xtn::Extension,
                          public xtn::cap::po::Extension_with_program_options,
                          public xtn::cap::disco::Extension_with_discoverer_factory,
                          public Fixture_probe
{
  public:
    // The plain variant announces no capability here and ignores the environment variable.
    Fixture_extension()
    {
#ifndef KELDO_FIXTURE_PLAIN
        add_capability(xtn::cap::names::program_options());
        if (const char* seconds = std::getenv("KELDO_TEST_FIXTURE_DISCOVERY_SECONDS"))
        {
            // Text that is not a number becomes 0 in atoi, which gives a discoverer whose look
            // ends at once.
            offer_discoverer(std::make_shared<Busy_discoverer>(std::atoi(seconds)));
        }
#endif
    }

    std::shared_ptr<res::Discoverer_factory> discoverer_factory() override
    {
        // Null until the first discoverer is offered, the same moment the capability is announced.
        return discoverers_;
    }

    void set_singletons(const xtn::Extension_singletons& singletons) override
    {
        xtn::adopt_singletons(singletons);
        // Set last, so it stays false if adopting the singletons throws.
        singletons_received_ = true;
    }

    std::string name() const override
    {
#ifdef KELDO_FIXTURE_PLAIN
        return "keldo::test::Plain_extension";
#else
        return "keldo::test::Fixture_extension";
#endif
    }

    void set_settings(const boost::property_tree::ptree& settings) override
    {
        // A missing value, or one that does not convert to bool, counts as false. The throw comes
        // before the assignment below, so refused settings never show up in received_settings().
        if (settings.get("refuse_settings", false))
        {
            throw std::runtime_error("Fixture settings refused.");
        }
        settings_ = settings;
#ifndef KELDO_FIXTURE_PLAIN
        if (const auto file = settings.get_optional<std::string>("discovered_devices_file"))
            offer_discoverer(std::make_shared<File_discoverer>(*file));
#endif
    }

    po::options_description options_description() override
    {
        po::options_description group("Fixture extension", 80, 40);
        // Has no default, so count() is zero unless the option was given. The ping flag below is a
        // bool_switch, which stores false when absent, so process() must read its value as well as
        // its count.
        group.add_options()("fixture-exit-code", po::value<int>(), "End the program with this exit code.");
        group.add_options()("fixture-ping-control", po::bool_switch(),
                            "Send one PING to the service's own control socket.");
        return group;
    }

    ~Fixture_extension() override
    {
        // Destroying a joinable std::thread ends the process, and the thread runs code of this
        // library, so it must finish first. This can block while ping_control still waits for the
        // security state or for an answer.
        if (ping_.joinable())
            ping_.join();
    }

    std::optional<int> process(const po::variables_map& variables) override
    {
        // Checked first: with both options given, the exit code is returned and no ping is
        // started.
        if (variables.count("fixture-exit-code"))
        {
            return variables["fixture-exit-code"].as<int>();
        }
        if (variables.count("fixture-ping-control") && variables["fixture-ping-control"].as<bool>())
        {
            auto endpoint = lyr::msg::system_v2::network_service_url_option(variables).second;
            // A star is a wildcard for binding that a client cannot connect to, so the first one
            // is replaced by the loopback address.
            if (const auto star = endpoint.find('*'); star != std::string::npos)
                endpoint.replace(star, 1, "127.0.0.1");
            // Runs on its own thread because the ping waits for the service, while this call has
            // to return. The endpoint is captured by value and ping_control is static, so the
            // thread uses no member of the extension.
            ping_ = std::thread([endpoint] { ping_control(endpoint); });
        }
        return std::nullopt;
    }

    boost::property_tree::ptree received_settings() const override
    {
        return settings_;
    }
    bool singletons_received() const override
    {
        return singletons_received_;
    }

  private:
    void offer_discoverer(std::shared_ptr<res::Discoverer> discoverer)
    {
        // The first discoverer creates the factory and announces the capability, once; later ones
        // only join the list. An extension with nothing to discover therefore never claims the
        // capability.
        if (!discoverers_)
        {
            discoverers_ = std::make_shared<Fixture_discoverer_factory>();
            add_capability(xtn::cap::names::discoverer_factory());
        }
        discoverers_->add(std::move(discoverer));
    }

    // Waits for the service to know its control security, then pings.
    static void ping_control(const std::string& endpoint)
    {
        // Waits up to 3000 times 10 ms, about 30 seconds, then goes on even if the security is
        // still unknown.
        for (int i = 0; i < 3000 && !ext::zmq::control_security_known(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Stays "unknown" in the failure line when control_client_part() itself throws.
        std::string curve = "unknown";
        try
        {
            const auto part = ext::zmq::control_client_part();
            curve = part.curve ? "on" : "off";
            using Client = ext::zmq::Zmq_client<msg::zmq::Message_handle, msg::zmq::Safe_transcoder>;
            Client client(ZMQ_REQ, endpoint, 5000, 0, {}, {}, part.settings);
            auto ping = std::make_shared<pb::controlmessages::v1::MessageBase>();
            // The printed line shows the id the response refers to, so an answer to this request
            // reads "answered 41".
            ping->mutable_request()->set_id(41);
            ping->mutable_request()->set_type(pb::controlmessages::v1::PING);
            // Called for its effect: it makes the empty ping extension present in the request.
            ping->mutable_request()->MutableExtension(
                pb::controlmessages::v1::PingRequestMessage::PingRequest);
            const auto answer = client.request(
                std::make_shared<Reader_writer_safe<pb::controlmessages::v1::MessageBase>>(std::move(ping)),
                5000);
            std::cout << "Fixture ping: curve " << curve << ", answered "
                      << answer->read()->response().responseto() << std::endl;
        }
        catch (const std::exception& e)
        {
            // An exception leaving the thread's function would end the whole process, so failures
            // become a printed line.
            std::cout << "Fixture ping: curve " << curve << ", failed: " << e.what() << std::endl;
        }
    }

    std::thread ping_;
    std::shared_ptr<Fixture_discoverer_factory> discoverers_;
    boost::property_tree::ptree settings_;
    bool singletons_received_ = false;
};

} // namespace keldo::test

#if KELDO_FIXTURE_VERSION == 1 && !defined(KELDO_FIXTURE_WITHOUT_CREATE)
KELDO_EXTENSION(keldo::test::Fixture_extension)
#else
namespace
{
std::uint32_t fixture_get_version()
{
    return KELDO_FIXTURE_VERSION;
}
#ifndef KELDO_FIXTURE_WITHOUT_CREATE
keldo::xtn::Extension* fixture_create_extension()
{
    // No pointer is kept here, so the caller owns the extension.
    return new keldo::test::Fixture_extension();
}
#endif
} // namespace
// The alias exports a pointer to the function under the given name. The variant without a create
// function still exports its version, but no create_extension.
BOOST_DLL_ALIAS(fixture_get_version, get_version)
#ifndef KELDO_FIXTURE_WITHOUT_CREATE
BOOST_DLL_ALIAS(fixture_create_extension, create_extension)
#endif
#endif
