/*
 * Carries text settings into the CURVE parts and the monitor, then applies them to a socket
 * through configure, called once before bind or connect and once after. A composer holds one
 * monitor and at most one ZAP handler, so abort stops both before a client replaces its socket.
 * CURVE failures reach the caller of configure, while monitor and settings failures go to a short
 * error list under its own mutex.
 */
#include "keldo/ext/zmq/zmq_composer.h"

#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/log/logger.h"

#include <chrono>
#include <sstream>
#include <thread>

namespace keldo::ext::zmq
{

void Zmq_composer::default_settings(Settings& settings)
{
    // emplace leaves a key that is already present alone, so the defaults can be filled in after
    // real values.
    for (const char* key : {"curve_server", "curve_server_private_key", "curve_server_allow_list",
                            "curve_server_client_keys", "monitor"})
        settings.emplace(key, std::string());
    Zmq_curve_client::declare_settings(settings);
}

void Zmq_composer::apply_zmq_server_setting(const std::string& key, const std::string& value)
{
    try
    {
        // Switches go by exact text: "on" enables, while "ON", "1" or an empty value switches off.
        if (key == "curve_server")
            curve_server_.enabled = value == "on";
        else if (key == "curve_server_private_key")
            curve_server_.secret_key = value;
        else if (key == "curve_server_allow_list")
            curve_server_.allow_list = value == "on";
        else if (key == "curve_server_client_keys")
        {
            // The new value replaces the former list. Lines A, an empty one, B and A again leave
            // two keys, A and B.
            curve_server_.client_keys.clear();
            std::istringstream lines(value);
            for (std::string line; std::getline(lines, line);)
                if (!line.empty())
                    curve_server_.client_keys.insert(line);
        }
        curve_client_.set_setting(key, value);
        if (key == "monitor")
            monitor_.set_enabled(value == "on");
    }
    catch (const std::exception& e)
    {
        record_error(e);
    }
}

void Zmq_composer::check_security() const
{
    curve_server_.check();
    curve_client_.check();
}

void Zmq_composer::configure(::zmq::context_t& context, ::zmq::socket_t& socket, int phase)
{
    // CURVE first and outside the catch below: a socket whose keys could not
    // be set must not be bound or connected at all.
    curve_server_.configure(socket, phase);
    const bool allow_list = curve_server_.enabled && curve_server_.allow_list;
    if (phase == 0 && (allow_list || !zap_domain_.empty()) &&
        (!zap_handler_ || &zap_handler_->context() != &context))
    {
        // The old handler goes first, so a failed construction leaves none and the next phase 0
        // tries again.
        zap_handler_.reset();
        try
        {
            // The handler works on a copy of the keys, so later changes to the list wait for a new
            // handler. An empty list still refuses clients from outside this process, whereas
            // nullopt admits every CURVE client.
            zap_handler_ = std::make_unique<Zap_handler>(
                context, allow_list ? std::optional(curve_server_.client_keys) : std::nullopt);
        }
        catch (const std::exception& e)
        {
            if (allow_list)
                throw Curve_key_error(format("The CURVE client allow-list cannot be enforced: %s", e.what()));
            // Without a handler libzmq admits NULL clients all the same,
            // and the domain still keeps out what is no ZeroMQ.
            record_error(e);
        }
    }
    if (phase == 0 && !zap_domain_.empty())
        socket.set(::zmq::sockopt::zap_domain, zap_domain_);
    curve_client_.configure(socket, phase);
    try
    {
        if (!monitor_.enabled())
            return;
        if (phase == 0)
        {
            stop_monitor();
            KELDO_LOG(Debug, "Zmq_monitor: " + monitor_.endpoint());
            // Started before bind or connect so that their events are caught; draining skips the
            // monitor until phase 1 makes it active.
            monitor_.start(context, socket, monitor_.endpoint(), ZMQ_EVENT_ALL);
        }
        else
            monitor_.set_active(true);
    }
    catch (const std::exception& e)
    {
        record_error(e);
    }
}

void Zmq_composer::drain_events()
{
    if (monitor_.active())
        monitor_.drain();
}

void Zmq_composer::drain_pending_events()
{
    if (monitor_.active())
        monitor_.drain_pending();
}

void Zmq_composer::abort()
{
    stop_monitor();
    zap_handler_.reset();
}

void Zmq_composer::stop_monitor()
{
    // A monitor started in phase 0 whose socket then failed to bind is
    // running without being active; it is stopped the same way.
    if (monitor_.stop())
    {
        // Only a caller whose monitor was really stopped pays this wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        monitor_.renew_endpoint();
        KELDO_LOG(Debug, "Zmq_composer aborted");
    }
    monitor_.set_active(false);
}

void Zmq_composer::shutdown()
{
    try
    {
        // abort leaves the monitor inactive, and an inactive one is not drained, so pending events
        // are read first.
        drain_events();
        abort();
    }
    catch (const std::exception& e)
    {
        record_error(e);
    }
}

std::vector<std::string> Zmq_composer::errors() const
{
    const std::lock_guard<std::mutex> lock(errors_mutex_);
    return errors_;
}

void Zmq_composer::record_error(const std::exception& e)
{
    const std::lock_guard<std::mutex> lock(errors_mutex_);
    // A full list also skips the log line below.
    if (errors_.size() >= max_errors)
        return;
    KELDO_LOG(Debug, std::string("Zmq_composer errors: ") + e.what());
    errors_.emplace_back(e.what());
}

} // namespace keldo::ext::zmq
