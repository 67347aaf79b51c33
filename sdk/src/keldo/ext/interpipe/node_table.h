// The process-wide table of interpipe nodes: each interpipesink is a node
// under its element name, and each interpipesrc listens to a name, whether or
// not a node of that name exists yet. A node hands every buffer to all the
// listeners of its name by reference.
#pragma once

#include <gst/gst.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::ext::interpipe
{

// One buffer as a node hands it on: the node's caps at that moment and the
// buffer's times as clock times (the node pipeline's running time plus its
// base time), so that a listener in another pipeline can take them into its
// own running time. Times the node cannot place are GST_CLOCK_TIME_NONE.
struct Delivery
{
    GstBuffer* buffer;
    GstCaps* caps;
    GstClockTime pts_clock_time;
    GstClockTime dts_clock_time;
};

// What a listener offers the table. receive runs on the node's streaming
// thread while the table's lock is held: it takes its own references and
// returns without waiting for anything.
class Listener
{
  public:
    virtual ~Listener() = default;
    virtual void receive(const Delivery& delivery) = 0;
};

class Node_table
{
  public:
    static Node_table& instance();

    // false when another node holds the name.
    bool add_node(const std::string& name, const void* node);
    // Only the node that holds the name releases it.
    void remove_node(const std::string& name, const void* node);

    void listen(const std::string& name, Listener* listener);
    // After the return the table no longer calls the listener.
    void stop_listening(const std::string& name, Listener* listener);

    // Hands the delivery to every listener of the node's name.
    void forward(const std::string& name, const Delivery& delivery);

  private:
    struct Channel
    {
        const void* node = nullptr;
        std::vector<Listener*> listeners;
    };
    void forget_if_unused(std::map<std::string, Channel>::iterator channel);

    std::mutex mutex_;
    std::map<std::string, Channel> channels_;
};

} // namespace keldo::ext::interpipe
