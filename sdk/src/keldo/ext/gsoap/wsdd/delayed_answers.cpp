/*
 * Lets WS-Discovery answers leave after a random delay without holding up the thread that serves
 * requests. answer_after_delay finds the queue through a plugin registered on the gSOAP context;
 * queue captures the bytes that gSOAP would have sent and files them by due time, and one thread
 * takes them out in that order and sends them. The mutex guards the waiting answers, the counts
 * per sender and the stop flag, and the counts have to match the waiting answers whenever it is
 * released.
 */
#include "keldo/ext/gsoap/wsdd/delayed_answers.h"

#include "keldo/ext/gsoap/util/soap.h"

#include "stdsoap2.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace keldo::ext::gsoap::wsdd
{

namespace
{

const char* const plugin_id = "keldo-wsdd-delayed-answers";

// The context only borrows the queue, so removing the plugin frees nothing.
void delete_plugin(struct soap*, struct soap_plugin*) {}

int create_plugin(struct soap*, struct soap_plugin* plugin, void* answers)
{
    plugin->id = plugin_id;
    // A plain pointer: the queue has to outlive every answer_after_delay call on this context.
    plugin->data = answers;
    plugin->fcopy = nullptr;
    plugin->fdelete = delete_plugin;
    return SOAP_OK;
}

// The datagram being rendered on this thread.
thread_local std::string* rendering = nullptr;

// Takes the place of the context's fsend and appends, since gSOAP may hand over one message in
// several pieces.
int render(struct soap*, const char* bytes, std::size_t size)
{
    if (rendering)
        rendering->append(bytes, size);
    return SOAP_OK;
}

} // namespace

Delayed_answers::~Delayed_answers()
{
    stop();
}

void Delayed_answers::start(struct soap* soap)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Cleared before the thread exists; after an earlier stop the new thread would otherwise
        // end at once.
        stopping_ = false;
    }
    if (soap && !soap_lookup_plugin(soap, plugin_id))
        soap_register_plugin_arg(soap, create_plugin, this);
    if (!thread_.joinable())
        thread_ = std::thread([this] { send_when_due(); });
}

void Delayed_answers::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so the thread cannot miss the wake-up between testing the flag and
        // starting to wait.
        stopping_ = true;
        answers_.clear();
        per_sender_.clear();
    }
    changed_.notify_all();
    // Joined without the mutex, which the thread needs to return from its wait.
    if (thread_.joinable())
        thread_.join();
}

std::size_t Delayed_answers::dropped() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

int Delayed_answers::queue(struct soap* soap, const std::function<int()>& write)
{
    std::string datagram;
    const auto plain_send = soap->fsend;
    std::string* const outer = rendering;
    rendering = &datagram;
    soap->fsend = render;
    const int result = write();
    soap->fsend = plain_send;
    rendering = outer;
    // Nothing is queued when the write failed, rendered no bytes, or the context has no peer
    // address that fits.
    if (result != SOAP_OK || datagram.empty() || soap->peerlen == 0 || soap->peerlen > sizeof(soap->peer))
        return result;

    Answer answer;
    std::copy_n(reinterpret_cast<const char*>(&soap->peer), soap->peerlen,
                reinterpret_cast<char*>(&answer.address));
    answer.sender = util::sender_address(soap);
    answer.address_length = static_cast<socklen_t>(soap->peerlen);
    answer.datagram = std::move(datagram);
    // Only the descriptor is kept, so the socket has to stay open until the answer is sent or
    // dropped.
    answer.socket = soap_valid_socket(soap->socket) ? soap->socket : soap->master;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // An answer refused here still returns write's result; only dropped() shows a loss for
        // want of room.
        if (stopping_ || !make_room(answer.sender))
            return result;
        const auto due = Clock::now() + std::chrono::milliseconds(
                                            std::uniform_int_distribution<int>(0, max_delay_ms)(random_));
        ++per_sender_[answer.sender];
        answers_.emplace(due, std::move(answer));
    }
    changed_.notify_all();
    return result;
}

// With 64 waiting, 40 for A and 24 for B, a new answer for B evicts A's last due one, while a new
// one for A is refused, as 40 is not more than its own 40.
bool Delayed_answers::make_room(const std::string& sender)
{
    if (answers_.size() < max_answers)
        return true;
    const auto most = std::max_element(per_sender_.begin(), per_sender_.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto own = per_sender_.find(sender);
    const std::size_t held = own == per_sender_.end() ? 0 : own->second;
    ++dropped_;
    if (most == per_sender_.end() || most->second <= held)
        return false;
    // The last due of the sender that holds the most gives way.
    for (auto at = answers_.end(); at != answers_.begin();)
    {
        --at;
        if (at->second.sender != most->first)
            continue;
        // Senders with no waiting answer leave the map, so it never outgrows the queue.
        if (--most->second == 0)
            per_sender_.erase(most);
        answers_.erase(at);
        return true;
    }
    return false;
}

void Delayed_answers::send_when_due()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_)
    {
        if (answers_.empty())
        {
            changed_.wait(lock);
            continue;
        }
        const auto due = answers_.begin()->first;
        if (Clock::now() < due)
        {
            // A new answer may be due sooner than this one, so each wake-up looks at the front
            // again.
            changed_.wait_until(lock, due);
            continue;
        }
        // Moved out before unlocking, because queue may evict entries while the send runs.
        Answer answer = std::move(answers_.begin()->second);
        answers_.erase(answers_.begin());
        if (const auto held = per_sender_.find(answer.sender);
            held != per_sender_.end() && --held->second == 0)
            per_sender_.erase(held);
        lock.unlock();
        // A datagram socket takes the whole answer or nothing; a full buffer
        // drops it as the network may.
        (void)::sendto(answer.socket, answer.datagram.data(), answer.datagram.size(),
                       MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&answer.address),
                       answer.address_length);
        lock.lock();
    }
}

int answer_after_delay(struct soap* soap, const std::function<int()>& write)
{
    auto* const answers = soap ? static_cast<Delayed_answers*>(soap_lookup_plugin(soap, plugin_id)) : nullptr;
    return answers ? answers->queue(soap, write) : write();
}

} // namespace keldo::ext::gsoap::wsdd
