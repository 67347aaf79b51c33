// The runnable that owns one gSOAP context: created on start, released on
// stop, with the calls a SOAP server or client makes on it (bind, accept,
// begin-serve, time-outs, faults).
#pragma once

#include "keldo/log/logger.h"
#include "keldo/run/runnable.h"

#include <optional>
#include <string>

struct soap;

namespace keldo::ext::gsoap::util
{

class Soap : public keldo::run::Runnable
{
  public:
    enum Io_mode : int
    {
        tcp = 0,
        udp = 1,
    };

    explicit Soap(int io_mode = tcp);
    ~Soap() override;
    Soap(const Soap&) = delete;
    Soap& operator=(const Soap&) = delete;

    // A non-blocking runnable (1).
    int type() const override;
    // Creates the context when there is none: plain for TCP, with gSOAP's UDP
    // flag for UDP; another I/O mode creates nothing.
    void start() override;
    // Deletes the context's objects, ends its temporary memory and frees it.
    void stop() override;
    void free_context();

    // The context, null while stopped.
    struct soap* context() const { return soap_; }
    int io_mode() const { return io_mode_; }

    // Binds to the host (all interfaces when absent) and port, backlog 100.
    bool bind(const std::optional<std::string>& host, int port);
    bool accept();
    // Reads the request's HTTP header, envelope, SOAP header and body start;
    // false (answered with a fault, or dropped) when that fails.
    bool begin_serve();
    // Whether the input bounds (input_bounds.h) ended the last message.
    bool refused_input() const;
    // Answers a request that is refused with a sender fault (the reason, or
    // the bound it broke), after reading what is left of it; a datagram is
    // dropped unanswered, as a fault to every sender of junk would multiply it.
    void answer_refused(const std::string& reason = std::string());
    void end_request();
    /// Closes the accepted connection unserved.
    void close_connection();
    std::optional<std::string> soap_action() const;
    std::string fault_text() const;
    bool has_no_socket_error() const;
    // The system's error number of the last socket call that failed (0: none,
    // as after a time-out).
    int socket_error() const;
    // A receiver fault with the text as its reason; returns 12.
    int receiver_fault(const std::string& text);
    // When the context holds an error: logs "<name>: Responding with fault due
    // to error number <n>." when the header is enabled, then sends the fault.
    void respond_with_fault(const std::string& name, const keldo::log::Log_record_header& log_options);

    // Time-outs in seconds: a whole number is stored as such, a fraction as
    // the negative number of microseconds (gSOAP's sub-second form); a value
    // that does not fit 32 bits throws keldo::Bad_cast_to.
    void set_timeout(double seconds);
    void set_send_timeout(double seconds);
    void set_transfer_timeout(double seconds);
    void set_accept_timeout(double seconds);
    void set_reuse_address();
    // Joins the IPv4 multicast group on the bound socket (interface "any");
    // a failure is logged at Error with the prefix and the system's text.
    bool add_membership(const std::string& group, const std::string& log_prefix);
    // Stores the object as the context's user data (the WS-Discovery event
    // callbacks find their handler there).
    void set_user(void* object);

  private:
    int io_mode_;
    struct soap* soap_ = nullptr;
};

// Bounds what one received message may make the context hold (8 MiB, 64
// nesting levels); Soap::start applies it to every context it creates.
void limit_received_size(struct soap* soap);

// The value that the time-out setters store for a number of seconds.
int gsoap_timeout(double seconds);

// Who sent the message being read, as what a peer without credentials is
// counted by where they share a bound: the bytes of its address without the
// port (a host counts once whatever ports it sends from); empty when the
// context has no peer.
std::string sender_address(const struct soap* soap);

// Releases what one call or message left in a context (its objects, header
// and temporary memory) when it goes, so that a long-lived context does not
// grow with each call.
class Call_memory
{
  public:
    explicit Call_memory(struct soap* soap) : soap_(soap) {}
    ~Call_memory();
    Call_memory(const Call_memory&) = delete;
    Call_memory& operator=(const Call_memory&) = delete;

  private:
    struct soap* soap_;
};

} // namespace keldo::ext::gsoap::util
