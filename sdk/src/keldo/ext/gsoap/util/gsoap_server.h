// A blocking runnable that serves SOAP requests with a list of service
// classes on one gSOAP context: setup binds and creates the services, each
// pass accepts and serves at most one request (the first service whose
// dispatch knows the body element answers it), teardown deletes the services
// and frees the context. An accept that fails while descriptors or buffers
// are short pauses accepting (the shared accept pacer); only a listening
// socket that cannot accept any more ends serving. The ONVIF server serves
// TCP with it, the WS-Discovery server UDP.
#pragma once

#include "keldo/ext/gsoap/util/faults.h"
#include "keldo/ext/gsoap/util/input_bounds.h"
#include "keldo/ext/gsoap/util/soap.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/net/accept_pacer.h"
#include "keldo/run/blocking_runnable.h"

#include "stdsoap2.h"

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace keldo::ext::gsoap::util
{

// gSOAP takes a negative Content-Length of a peer as a huge size for the
// message it then allocates; such a header ends the request with gSOAP's
// length error instead.
namespace detail
{
inline int (*plain_header_parser)(struct soap*, const char*, const char*) = nullptr;

inline int parse_header_refusing_negative_length(struct soap* soap, const char* key, const char* value)
{
    if (key && value && !soap_tag_cmp(key, "Content-Length"))
    {
        while (*value == ' ' || *value == '\t')
            ++value;
        if (*value == '-')
            return soap->error = SOAP_LENGTH;
    }
    return plain_header_parser ? plain_header_parser(soap, key, value) : SOAP_OK;
}
} // namespace detail

inline void refuse_negative_content_length(struct soap* soap)
{
    if (soap->fparsehdr == detail::parse_header_refusing_negative_length)
        return;
    detail::plain_header_parser = soap->fparsehdr;
    soap->fparsehdr = detail::parse_header_refusing_negative_length;
}

template <typename... Services> class Gsoap_server : public keldo::run::Blocking_runnable
{
  public:
    Gsoap_server(int io_mode, std::optional<std::string> host, int port, std::string name,
                 std::optional<keldo::log::Severity> request_log_severity)
        : keldo::run::Blocking_runnable(0.0, run_at_once), host_(std::move(host)), port_(port),
          soap_(io_mode), name_(std::move(name)), request_log_severity_(request_log_severity),
          refusals_(std::chrono::seconds(10),
                    [prefix = name_ + (io_mode == Soap::udp ? ": Dropped " : ": Refused "),
                     what = io_mode == Soap::udp ? " datagram(s) that are no XML or exceed the input bounds"
                                                 : " request(s) that exceed the input bounds"](
                        const keldo::log::Counting_throttle::Report& report)
                    {
                        const std::string total = std::to_string(report.total);
                        KELDO_LOG(Info, report.closing ? prefix + total + what + " in all."
                                                       : prefix + std::to_string(report.count) + what + " (" +
                                                             total + " in all).");
                    }),
          accept_pacer_(accept_pause_context_.get_executor(), name_, accept_pause)
    {
    }

    ~Gsoap_server() override
    {
        delete_services();
        soap_.free_context();
    }

    Gsoap_server(const Gsoap_server&) = delete;
    Gsoap_server& operator=(const Gsoap_server&) = delete;

    const std::string& name() const { return name_; }
    const std::optional<std::string>& host() const { return host_; }
    int port() const { return port_; }

  protected:
    // Sets the time-outs (accept 1 s, send and receive 5 s, whole message 30 s)
    // and address reuse.
    virtual bool configure_before_binding(Soap& soap)
    {
        soap.set_accept_timeout(1.0);
        soap.set_send_timeout(5.0);
        soap.set_timeout(5.0);
        soap.set_transfer_timeout(30.0);
        soap.set_reuse_address();
        return true;
    }
    virtual bool configure_after_binding(Soap&) { return true; }
    // Creates one object of each service class (set_service).
    virtual void create_services() = 0;
    bool all_services_exist() const
    {
        std::lock_guard<std::mutex> lock(services_mutex_);
        return std::apply([](const auto&... s) { return (static_cast<bool>(s) && ...); }, services_);
    }
    // Called after the request's envelope, header and body start have been
    // read, before any service sees it: a result other than 0 (with the fault
    // set in the context) answers the request without dispatching it.
    virtual int check_request(struct soap*) { return soap_ok; }

    template <typename S> void set_service(std::unique_ptr<S> service)
    {
        std::lock_guard<std::mutex> lock(services_mutex_);
        std::get<std::unique_ptr<S>>(services_) = std::move(service);
    }

    // Runs f with the service of that class (null while torn down) under the
    // lock that teardown takes, so that the service is not deleted meanwhile.
    template <typename S, typename F> decltype(auto) with_service(F&& f) const
    {
        std::lock_guard<std::mutex> lock(services_mutex_);
        return f(std::get<std::unique_ptr<S>>(services_).get());
    }

    Soap& soap() { return soap_; }

    bool setup() override
    {
        soap_.start();
        if (!soap_.context())
        {
            KELDO_LOG(Warning, name_ + ": Starting all services failed.");
            return false;
        }
        refuse_negative_content_length(soap_.context());
        bound_input(soap_.context());
        if (!configure_before_binding(soap_))
        {
            KELDO_LOG(Warning, name_ + ": Configuring before binding to " + host_text() + " on port " +
                                   std::to_string(port_) + " failed.");
            soap_.free_context();
            return false;
        }
        if (!soap_.bind(host_, port_))
        {
            KELDO_LOG(Warning, name_ + ": Binding to " + host_text() + " on port " + std::to_string(port_) +
                                   " failed:\n" + soap_.fault_text());
            soap_.free_context();
            return false;
        }
        if (!configure_after_binding(soap_))
        {
            KELDO_LOG(Warning, name_ + ": Configuring after binding to " + host_text() + " on port " +
                                   std::to_string(port_) + " failed.");
            soap_.free_context();
            return false;
        }
        create_services();
        if (!all_services_exist())
        {
            KELDO_LOG(Warning, name_ + ": Starting all services failed.");
            delete_services();
            soap_.free_context();
            return false;
        }
        return true;
    }

    void run_once() override { serve(); }

    void teardown() override
    {
        delete_services();
        soap_.stop();
        refusals_.close();
    }

    // One pass: accept (at most the accept time-out while idle) and serve one
    // request.
    void serve()
    {
        struct soap* const soap = soap_.context();
        if (!soap)
            return;
        if (soap_.io_mode() == Soap::tcp && !soap_.accept())
        {
            if (!soap_.has_no_socket_error() && !pause_accepting())
            {
                // A listening socket that cannot accept any more ends the
                // loop; say why, with gSOAP's text.
                KELDO_LOG(Error, name_ + ": Accepting a connection failed, the service stops:\n" +
                                     soap_.fault_text());
                end_running();
            }
            return;
        }
        if (soap_.io_mode() == Soap::tcp && !room_for_client())
            return;
        serve_request();
    }

    // Serves the request of the accepted connection (or of the context's
    // input stream), answers it and ends it.
    void serve_request()
    {
        struct soap* const soap = soap_.context();
        if (!soap_.begin_serve())
        {
            if (soap_.refused_input())
                refusals_.count();
            else if (!soap_.has_no_socket_error())
                KELDO_LOG(Warning, name_ + ": Serving the request failed:\n  " + soap_.fault_text());
            soap_.end_request();
            return;
        }
        const auto action = soap_.soap_action();
        if (request_log_severity_)
        {
            std::string line = name_ + ": Serving a request.";
            if (action)
                line += "\n  Action: " + *action;
            keldo::log::log_message(keldo::log::Log_record_header(*request_log_severity_), line);
        }
        try
        {
            if (check_request(soap) == soap_ok)
                soap->error = dispatch(std::index_sequence_for<Services...>());
        }
        catch (const std::exception& e)
        {
            const std::string text = name_ + ": Exception while serving the request: " + e.what();
            KELDO_LOG(Error, action ? text + "\n  Action: " + *action : text);
            soap_.receiver_fault(text);
        }
        // The bounds may end the request while a service reads it.
        if (soap_.refused_input())
        {
            refusals_.count();
            soap_.answer_refused();
            soap_.end_request();
            return;
        }
        keldo::log::Log_record_header options;
        options.enabled = false;
        if (request_log_severity_)
            options = keldo::log::Log_record_header(*request_log_severity_);
        soap_.respond_with_fault(name_, options);
        soap_.end_request();
    }

  private:
    using Service_tuple = std::tuple<std::unique_ptr<Services>...>;

    static constexpr std::chrono::milliseconds accept_pause{100};

    // After a failed accept: false when the listening socket cannot accept
    // any more; otherwise the failure is counted (one Warning at most every
    // 10 s) and the pass waits out the pause, within the 1 s that stop
    // waits for an idle pass at most.
    bool pause_accepting()
    {
        const boost::system::error_code ec(soap_.socket_error(), boost::system::system_category());
        if (!accept_pacer_.after_failure(ec, [] {}))
            return false;
        accept_pause_context_.restart();
        accept_pause_context_.run();
        return true;
    }

    // A client accepted while fewer than the reserve of descriptors are free
    // is closed unserved (told in the pacer's Warning), and the pass waits
    // out the pause before it accepts again.
    bool room_for_client()
    {
        if (accept_pacer_.room_for_client([] {}))
            return true;
        soap_.close_connection();
        accept_pause_context_.restart();
        accept_pause_context_.run();
        return false;
    }

    std::string host_text() const { return host_ ? "host '" + *host_ + "'" : std::string("host"); }

    // In template order.
    void delete_services()
    {
        std::lock_guard<std::mutex> lock(services_mutex_);
        std::apply([](auto&... s) { (s.reset(), ...); }, services_);
    }

    template <std::size_t... I> int dispatch(std::index_sequence<I...>)
    {
        int result = soap_no_method;
        // Stops at the first service that knows the element.
        const auto unknown = [&result](int served)
        {
            result = served;
            return served == soap_no_method;
        };
        static_cast<void>((unknown(dispatch_one<I>()) && ...));
        return result;
    }

    template <std::size_t I> int dispatch_one()
    {
        auto& service = std::get<I>(services_);
        return service ? service->dispatch() : soap_no_method;
    }

    std::optional<std::string> host_;
    int port_;
    Soap soap_;
    Service_tuple services_;
    mutable std::mutex services_mutex_;
    std::string name_;
    std::optional<keldo::log::Severity> request_log_severity_;
    // Requests and datagrams that the input bounds ended (input_bounds.h).
    keldo::log::Counting_throttle refusals_;
    // Runs the pacer's pause on the serving thread.
    boost::asio::io_context accept_pause_context_;
    keldo::net::Accept_pacer accept_pacer_;
};

} // namespace keldo::ext::gsoap::util
