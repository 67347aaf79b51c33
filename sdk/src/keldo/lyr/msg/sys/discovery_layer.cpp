/*
 * Searches for systems and collects their answers in two separate blocking jobs. run broadcasts
 * through two discoverers, one per system generation, both naming the same PULL address; the
 * server from runnables receives what is pushed there and writes it to the control pipe. The flags
 * running_ and paused_ steer only the broadcast loop, so answers still reach the pipe while
 * broadcasts are suspended.
 */
#include "keldo/lyr/msg/sys/discovery_layer.h"

#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/ext/zmq/zmq_server.h"
#include "keldo/log/logger.h"
#include "keldo/net/discover/discoverer.h"
#include "keldo/util/program_options.h"

#include <chrono>

namespace keldo::lyr::msg::sys
{

namespace v1 = pb::controlmessages::v1;

namespace
{
constexpr int pull_poll_ms = 500;
// Broadcasts repeat after this many half-second sleeps.
constexpr int sleeps_between_broadcasts = 60;
} // namespace

struct Discovery_layer::Pull_server
    : ext::zmq::Zmq_server<Message_handle, ext::zmq::Function_request_handler<Message_handle>,
                           keldo::msg::zmq::Safe_transcoder, ext::zmq::Zmq_composer>
{
    using Zmq_server::Zmq_server;
};

Program_option<util::Zmq_uri> discoverer_url_option()
{
    return {"discoverer-url", util::Zmq_uri(util::Uri_parser("tcp://*:5556")),
            "The address for the discoverer service."};
}

boost::program_options::options_description discoverer_option_group()
{
    boost::program_options::options_description group("Discoverer service", 80, 40);
    discoverer_url_option().add_to(Option_registrar(group, ""));
    return group;
}

Discovery_layer::Discovery_layer() : Discovery_layer(util::process_wide_variables_map()) {}

Discovery_layer::Discovery_layer(const boost::program_options::variables_map& variables)
    : address_("tcp://*:5556"),
      control_pipe_(std::make_shared<Control_pipe>("control_pipe", contracts::out_direction)),
      pipes_("Discovery_layer")
{
    auto option = discoverer_url_option();
    option.read(variables, "");
    // Without a given option the address keeps the default from the initializer, which has to
    // match the default in discoverer_url_option.
    if (option.given())
        address_ = option.value().value().text();
    pipes_.add_shared_pipe(control_pipe_);
    KELDO_LOG(Debug, format("The address of the discoverer service is %s.", address_));

    v1::Service service;
    service.set_name("Discovery Service");
    service.set_url(address_);
    service.set_urn("keldo:service/discovery");
    service.set_protocol(v1::Service::P_ZMQ_PULL);
    discoverer_v2_ = std::make_shared<net::discover::Discoverer>(2, std::vector<v1::Service>{service});
    discoverer_v1_ = std::make_shared<net::discover::Discoverer>(1, std::vector<v1::Service>{service});
}

Discovery_layer::~Discovery_layer()
{
    running_ = false;
    wake_.notify_all();
    events_(Layer_event::Stopped);
}

Discovery_layer::Runnable_list Discovery_layer::runnables()
{
    // The server is made once and kept; later calls wrap the same server in a runnable again, so
    // the address is not bound by a second socket.
    if (!pull_server_)
    {
        // The pipe, not the layer, is what the handler holds: a late message
        // never reaches a layer that is gone.
        auto handler = std::make_shared<ext::zmq::Function_request_handler<Message_handle>>(
            [pipe = control_pipe_](Message_handle message)
            {
                if (message)
                    pipe->flow_model()->write(message);
                // A PULL socket sends no replies, so the handler returns an empty handle.
                return Message_handle();
            });
        pull_server_ =
            std::make_shared<Pull_server>(ZMQ_PULL, address_, handler, pull_poll_ms, Pull_server::Settings{},
                                          -1, std::make_shared<ext::zmq::Zmq_composer>());
    }
    return {ext::zmq::make_server_runnable(pull_server_)};
}

void Discovery_layer::run()
{
    {
        const std::lock_guard<std::mutex> lock(sleep_mutex_);
        running_ = true;
        paused_ = false;
    }
    events_(Layer_event::Started);
    while (running_)
    {
        // Pausing skips the broadcasts but not the wait. After a resume 10 s into a round, the
        // next broadcast comes about 20 s later, at the start of the next round.
        if (!paused_)
        {
            discoverer_v2_->announce();
            discoverer_v1_->announce();
        }
        std::unique_lock<std::mutex> lock(sleep_mutex_);
        // 60 waits of 500 ms make the 30 s between broadcasts. The predicate keeps a spurious
        // wake-up from shortening a wait, while a stop ends both the wait and the loop.
        for (int i = 0; i < sleeps_between_broadcasts && running_; ++i)
            wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return !running_; });
    }
}

void Discovery_layer::stop()
{
    bool was_running = false;
    {
        // Clearing the flag under the mutex keeps the loop from missing the notification between
        // testing its predicate and going to sleep.
        const std::lock_guard<std::mutex> lock(sleep_mutex_);
        was_running = running_.exchange(false);
        paused_ = false;
    }
    wake_.notify_all();
    // A runner repeats its stop until the loop has returned: only the stop
    // that ended a run says so.
    if (was_running)
        events_(Layer_event::Stopped);
}

void Discovery_layer::suspend()
{
    paused_ = true;
    events_(Layer_event::Suspend);
}

void Discovery_layer::resume()
{
    paused_ = false;
    events_(Layer_event::Resume);
}

const net::discover::Discoverer& Discovery_layer::discoverer(int kind) const
{
    // Any kind other than 1 selects the System V2 discoverer.
    return kind == 1 ? *discoverer_v1_ : *discoverer_v2_;
}

} // namespace keldo::lyr::msg::sys
