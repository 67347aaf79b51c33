#include "keldo/ext/nice/nice_controller.h"

#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/nice/pb/ControlMessages.pb.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"

#include <glib.h>

#include <chrono>
#include <limits>
#include <utility>

namespace keldo::ext::nice
{

namespace rtc = Keldo::RTC::ControlMessages;

namespace
{
// The fixed text that stands where an offer or answer would carry a description.
const char* const signalling_sdp = "Keldo::V2::Nice";
} // namespace

const char* NiceController::state_name(std::int32_t state)
{
    static const char* const names[] = {
        "Start",          "Initialize", "Register", "WaitForCandidates", "AnswerIce",
        "OpenConnection", "Active",     "Hangup",   "CloseConnection",   "Exit"};
    return state >= 0 && state <= Exit ? names[state] : "";
}

NiceController::NiceController(std::string signalling_server, std::uint16_t request_port,
                               std::uint16_t subscribe_port, std::string stun_server, std::uint16_t stun_port,
                               bool master, std::string identifier, std::string session_id,
                               Relay_account relay)
    : signalling_server_(std::move(signalling_server)), request_port_(request_port),
      subscribe_port_(subscribe_port), stun_server_(std::move(stun_server)), stun_port_(stun_port),
      master_(master), identifier_(std::move(identifier)), session_id_(std::move(session_id)),
      relay_(std::move(relay)), main_context_(g_main_context_new())
{
}

NiceController::~NiceController()
{
    stop();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (started_)
            changed_.wait(lock, [this] { return loop_done_; });
    }
    if (main_loop_)
        g_main_loop_unref(main_loop_);
    g_main_context_unref(main_context_);
}

void NiceController::start()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (started_)
            return;
        started_ = true;
    }
    KELDO_LOG(Info, format("NiceController :: Starting %s", identifier_));
    const auto pool = bst::asio::Io_service_context::instance();
    pool_ = pool;
    main_loop_ = g_main_loop_new(main_context_, FALSE);
    running_ = true;
    pool->post([this] { run_main_loop(); });
    pool->post([this] { run_state_machine(); });
}

void NiceController::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!started_ || exited_)
            return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_requested_ = true;
    }
    set_state(Exit);
    changed_.notify_all();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return exited_; });
}

bool NiceController::send(const char* bytes, std::size_t size)
{
    if (!running_ || state_ != Active)
        return false;
    const std::lock_guard<std::mutex> lock(ice_mutex_);
    return ice_ && ice_->send(bytes, size) > 0;
}

void NiceController::set_state(State state)
{
    KELDO_LOG(Debug,
              format("[%s] SetState :: %s --> %s", identifier_, state_name(state_), state_name(state)));
    state_ = running_ && !stop_requested_ ? state : Exit;
}

void NiceController::pause(int milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                      [this] { return stop_requested_.load(); });
}

void NiceController::run_main_loop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (loop_quit_)
        {
            loop_done_ = true;
            changed_.notify_all();
            return;
        }
        loop_started_ = true;
    }
    g_main_loop_run(main_loop_);
    const std::lock_guard<std::mutex> lock(mutex_);
    loop_done_ = true;
    changed_.notify_all();
}

void NiceController::run_state_machine()
{
    try
    {
        set_state(Start);
        while (running_)
        {
            switch (state_.load())
            {
            case Start:
                zmq_context_.emplace(1, 1023);
                request_socket_.emplace(*zmq_context_, ZMQ_REQ);
                subscribe_socket_.emplace(*zmq_context_, ZMQ_SUB);
                set_state(Initialize);
                break;
            case Initialize:
                initialize();
                break;
            case Register:
                exchanged_ = false;
                candidate_count_ = 0;
                peer_.clear();
                if (send_registration())
                    set_state(WaitForCandidates);
                else
                {
                    pause(pause_ms);
                    set_state(Initialize);
                }
                break;
            case WaitForCandidates:
                set_state(wait_for_gathering() ? AnswerIce : WaitForCandidates);
                break;
            case AnswerIce:
                negotiate();
                break;
            case OpenConnection:
                open_connection();
                break;
            case Active:
                supervise();
                break;
            case Hangup:
                if (send_hangup())
                    set_state(Register);
                else
                {
                    pause(pause_ms);
                    set_state(Initialize);
                }
                break;
            case CloseConnection:
                set_state(Initialize);
                break;
            case Exit:
            default:
                send_hangup();
                running_ = false;
                break;
            }
        }
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Error, e);
        running_ = false;
    }
    clean_up();
}

void NiceController::initialize()
{
    auto fresh = std::make_unique<NiceContext>(stun_server_, stun_port_, master_, main_context_, relay_);
    boost::signals2::connection forwarding = fresh->data_signal().connect(
        [this](const char* bytes, std::size_t size) { data_signal_(bytes, size); });
    std::unique_ptr<NiceContext> previous;
    {
        const std::lock_guard<std::mutex> lock(ice_mutex_);
        previous = std::exchange(ice_, std::move(fresh));
    }
    ice_connection_ = forwarding;
    previous.reset();

    if (!ice_->gather())
    {
        KELDO_LOG(Warning, "NiceController :: Failed to gather candidated, retrying");
        pause(pause_ms);
        return;
    }
    if (!connect_request_socket() || !connect_subscribe_socket())
        set_state(Exit);
    set_state(request_socket_ && subscribe_socket_ ? Hangup : Initialize);
}

bool NiceController::connect_request_socket()
{
    if (request_connected_)
        return true;
    try
    {
        // A socket whose connect failed, or that missed a reply, is made anew.
        request_socket_.emplace(*zmq_context_, ZMQ_REQ);
        request_socket_->set(::zmq::sockopt::linger, 0);
        request_socket_->connect("tcp://" + signalling_server_ + ":" + std::to_string(request_port_));
        request_connected_ = true;
    }
    catch (const ::zmq::error_t& e)
    {
        KELDO_LOG(Error, format("Error connecting to %s: %s", signalling_server_, e.what()));
    }
    return request_connected_;
}

bool NiceController::connect_subscribe_socket()
{
    if (subscribe_connected_)
        return true;
    try
    {
        subscribe_socket_.emplace(*zmq_context_, ZMQ_SUB);
        subscribe_socket_->set(::zmq::sockopt::linger, 0);
        subscribe_socket_->connect("tcp://" + signalling_server_ + ":" + std::to_string(subscribe_port_));
        subscribe_socket_->set(::zmq::sockopt::subscribe, session_id_);
        subscribe_connected_ = true;
    }
    catch (const ::zmq::error_t& e)
    {
        KELDO_LOG(Error, format("Error connecting to %s: %s", signalling_server_, e.what()));
    }
    return subscribe_connected_;
}

bool NiceController::wait_for_gathering()
{
    for (int check = 0; check < attempts - 1; ++check)
    {
        if (ice_->gathering_done())
            return true;
        pause(poll_time_ms);
    }
    return false;
}

std::optional<NiceController::Message> NiceController::receive_published()
{
    if (!subscribe_connected_)
    {
        pause(poll_time_ms);
        return std::nullopt;
    }
    ::zmq::pollitem_t item{subscribe_socket_->handle(), 0, ZMQ_POLLIN, 0};
    ::zmq::poll(&item, 1, std::chrono::milliseconds(poll_time_ms));
    if (!(item.revents & ZMQ_POLLIN))
        return std::nullopt;
    // A published message may lead with a frame of its topic: the last part
    // is the message.
    ::zmq::message_t frame;
    if (!subscribe_socket_->recv(frame, ::zmq::recv_flags::dontwait))
        return std::nullopt;
    while (frame.more())
    {
        ::zmq::message_t next;
        if (!subscribe_socket_->recv(next, ::zmq::recv_flags::dontwait))
            break;
        frame = std::move(next);
    }
    Message message;
    if (frame.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !message.ParseFromArray(frame.data(), static_cast<int>(frame.size())))
        message.Clear();
    return message;
}

void NiceController::negotiate()
{
    if (!running_)
        return;
    if (const auto message = receive_published())
        handle_peer_message(*message);
    if (exchanged_ && candidate_count_ > 0)
    {
        set_state(OpenConnection);
        return;
    }
    if (!master_ && !exchanged_)
    {
        KELDO_LOG(Debug, "Sending Offer...");
        send_offer();
    }
    set_state(AnswerIce);
}

void NiceController::handle_peer_message(const Message& message)
{
    if (!message.has_request())
    {
        KELDO_LOG(Debug, format("[%s] NiceController :: Message has no request.", identifier_));
        return;
    }
    if (!message.request().has_signaling())
    {
        KELDO_LOG(Debug, format("[%s] NiceController :: Message has no signaling.", identifier_));
        return;
    }
    const auto& signalling = message.request().signaling();
    if (signalling.identifier() == identifier_)
        return;
    // Once the exchange is done only the round's peer is heard.
    if (exchanged_ && signalling.identifier() != peer_)
    {
        KELDO_LOG(Debug,
                  format("[%s] NiceController :: Message from '%s' dropped: not the peer of this round.",
                         identifier_, signalling.identifier()));
        return;
    }
    if (signalling.has_hangup())
        KELDO_LOG(Debug, format("[%s] NiceController :: Received hangup message, but I'm ignoring it.",
                                identifier_));
    if (exchanged_)
    {
        if (signalling.has_icecandidate() && signalling.icecandidate().streamtype().empty() &&
            signalling.icecandidate().candidate_size() > 0)
        {
            ++candidate_count_;
            ice_->process_sdp(signalling.icecandidate().candidate(0));
        }
        else if (master_ && signalling.has_offer())
        {
            // The peer offers again: it missed the answer (published while
            // its subscription was not back on the signalling server yet),
            // and without one the pair would wait on each other for ever.
            send_answer();
            if (ice_->gathering_done())
                send_candidates();
        }
        else
            KELDO_LOG(Debug, "(╯°□°)╯︵ ┻━┻");
        return;
    }
    if (master_ ? signalling.has_offer() : signalling.has_answer())
    {
        exchanged_ = true;
        peer_ = signalling.identifier();
        if (master_)
            send_answer();
        if (wait_for_gathering())
            send_candidates();
    }
}

void NiceController::open_connection()
{
    if (ice_->ready())
        set_state(Active);
    else if (ice_->failed())
        set_state(Exit);
    else
        // Checked again soon; a short pause keeps the thread from spinning.
        pause(10);
}

void NiceController::supervise()
{
    if (const auto message = receive_published())
        if (message->has_request() && message->request().has_signaling() &&
            message->request().signaling().has_hangup())
        {
            const std::string& sender = message->request().signaling().identifier();
            if (sender == peer_)
            {
                set_state(CloseConnection);
                return;
            }
            if (sender != identifier_)
                KELDO_LOG(Debug, format("[%s] NiceController :: Hangup from '%s' dropped: not the peer.",
                                        identifier_, log::client_text(sender)));
        }
    if (!ice_->ready() || ice_->failed())
    {
        set_state(CloseConnection);
        return;
    }
    pause(pause_ms);
}

NiceController::Message NiceController::signalling_request() const
{
    Message message;
    auto& signalling = *message.mutable_request()->mutable_signaling();
    signalling.set_sessionid(session_id_);
    signalling.set_identifier(identifier_);
    return message;
}

bool NiceController::send_registration()
{
    auto message = signalling_request();
    message.mutable_request()->mutable_signaling()->mutable_registration()->set_identifier(identifier_);
    return send_request(message);
}

bool NiceController::send_hangup()
{
    auto message = signalling_request();
    message.mutable_request()->mutable_signaling()->mutable_hangup();
    return send_request(message);
}

bool NiceController::send_offer()
{
    auto message = signalling_request();
    message.mutable_request()->mutable_signaling()->mutable_offer()->set_sdp(signalling_sdp);
    return send_request(message);
}

bool NiceController::send_answer()
{
    auto message = signalling_request();
    message.mutable_request()->mutable_signaling()->mutable_answer()->set_sdp(signalling_sdp);
    return send_request(message);
}

bool NiceController::send_candidates()
{
    auto message = signalling_request();
    message.mutable_request()->mutable_signaling()->mutable_icecandidate()->add_candidate(ice_->local_sdp());
    return send_request(message);
}

bool NiceController::send_request(const Message& message)
{
    if (!request_socket_ || !request_connected_)
    {
        KELDO_LOG(Warning, format("[%s] Could not send message, request socket not connected", identifier_));
        return false;
    }
    try
    {
        const std::size_t size = message.ByteSizeLong();
        if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw Bad_cast_to();
        ::zmq::message_t frame(size);
        message.SerializeToArray(frame.data(), static_cast<int>(size));
        if (!request_socket_->send(frame, ::zmq::send_flags::none))
        {
            KELDO_LOG(Warning, "Could not send message (╯°□°)╯︵ ┻━┻");
            return false;
        }
        for (int poll = 0; poll < attempts; ++poll)
        {
            ::zmq::pollitem_t item{request_socket_->handle(), 0, ZMQ_POLLIN, 0};
            ::zmq::poll(&item, 1, std::chrono::milliseconds(poll_time_ms));
            if (!(item.revents & ZMQ_POLLIN))
                continue;
            // The reply's arrival is what counts; its content is not read.
            ::zmq::message_t reply;
            (void)request_socket_->recv(reply, ::zmq::recv_flags::dontwait);
            while (reply.more() && request_socket_->recv(reply, ::zmq::recv_flags::dontwait))
            {
            }
            return true;
        }
        // A REQ socket that missed its reply cannot send again: a new one, so
        // that one lost reply does not fail every later request.
        request_connected_ = false;
        connect_request_socket();
        return false;
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Warning, format("Could not send message: %s", e.what()));
        return false;
    }
}

void NiceController::clean_up()
{
    ice_connection_.disconnect();
    data_signal_.disconnect_all_slots();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        loop_quit_ = true;
        while (loop_started_ && !loop_done_)
        {
            g_main_loop_quit(main_loop_);
            changed_.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    std::unique_ptr<NiceContext> ice;
    {
        const std::lock_guard<std::mutex> lock(ice_mutex_);
        ice = std::move(ice_);
    }
    ice.reset();
    request_socket_.reset();
    subscribe_socket_.reset();
    zmq_context_.reset();
    const std::lock_guard<std::mutex> lock(mutex_);
    exited_ = true;
    changed_.notify_all();
}

} // namespace keldo::ext::nice
