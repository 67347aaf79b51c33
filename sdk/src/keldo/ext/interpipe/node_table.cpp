/*
 * Keeps one channel per name, with the node that owns it and the listeners waiting on it, and
 * passes deliveries from the one to the others. Either side may come first: whichever names a
 * channel creates it, and it is erased once it has neither.
 */
#include "node_table.h"

#include <algorithm>

namespace keldo::ext::interpipe
{

Node_table& Node_table::instance()
{
    static Node_table table;
    return table;
}

bool Node_table::add_node(const std::string& name, const void* node)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    Channel& channel = channels_[name];
    // The same node may add itself again. A refusal leaves no empty channel behind, since it needs
    // one that already had a node.
    if (channel.node && channel.node != node)
        return false;
    channel.node = node;
    return true;
}

void Node_table::remove_node(const std::string& name, const void* node)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto channel = channels_.find(name);
    if (channel == channels_.end() || channel->second.node != node)
        return;
    // Listeners stay in the channel, so the next node of this name reaches them at once.
    channel->second.node = nullptr;
    forget_if_unused(channel);
}

void Node_table::listen(const std::string& name, Listener* listener)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    auto& listeners = channels_[name].listeners;
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void Node_table::stop_listening(const std::string& name, Listener* listener)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto channel = channels_.find(name);
    if (channel == channels_.end())
        return;
    auto& listeners = channel->second.listeners;
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    forget_if_unused(channel);
}

void Node_table::forward(const std::string& name, const Delivery& delivery)
{
    // Held across the receive calls, so stop_listening waits for a running forward; a receive that
    // called back into the table would deadlock.
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto channel = channels_.find(name);
    if (channel == channels_.end())
        return;
    for (Listener* listener : channel->second.listeners)
        listener->receive(delivery);
}

void Node_table::forget_if_unused(std::map<std::string, Channel>::iterator channel)
{
    if (!channel->second.node && channel->second.listeners.empty())
        channels_.erase(channel);
}

} // namespace keldo::ext::interpipe
