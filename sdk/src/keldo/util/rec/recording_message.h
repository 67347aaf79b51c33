// What the recording manager tells the writers of a recording location, and
// the size rules that decide when a location gets a new recording directory.
#pragma once

#include "keldo/util/bus/dummy_statistics_computer.h"
#include "keldo/util/bus/message_bus.h"
#include "keldo/util/bus/simple_node_id_provider.h"
#include "keldo/util/bus/synchronous_message_scheduler.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace keldo::util::rec
{

// The byte counts that the writers of one location report, one per writer.
struct Rule_info
{
    std::vector<std::uint64_t> sizes;
};

// Bit flags; a rule that holds returns none.
enum Rule_violation : int
{
    none = 0,
    maximum_size_per_writer = 1,
    maximum_total_recording_size = 2,
};

// Violated when one writer has written more than the limit.
class Maximum_size_per_writer_rule
{
  public:
    explicit Maximum_size_per_writer_rule(std::uint64_t limit) : limit_(limit) {}
    Rule_violation operator()(const Rule_info& info) const;

  private:
    std::uint64_t limit_;
};

// Violated when all writers together have written more than the limit.
class Maximum_total_recording_size_rule
{
  public:
    explicit Maximum_total_recording_size_rule(std::uint64_t limit) : limit_(limit) {}
    Rule_violation operator()(const Rule_info& info) const;

  private:
    std::uint64_t limit_;
};

struct Recording_message
{
    enum Type : int
    {
        Directory_created = 0,
        Start = 1,
        Directory_change_starts = 2,
        Directory_change_done = 3,
        // Each writer appends the bytes it has written into the current directory.
        Size_query = 4,
        Pause = 5,
        Stop = 6,
    };

    explicit Recording_message(Type type, std::filesystem::path path = {}) : type(type), path(std::move(path))
    {
    }

    Type type;
    Rule_info rule_info;
    // The new recording directory of Directory_created; empty otherwise.
    std::filesystem::path path;
};

struct Recording_message_type_extractor
{
    Recording_message::Type operator()(const std::shared_ptr<Recording_message>& message) const
    {
        return message->type;
    }
};

// The bus of one recording location: synchronous delivery on the sender's thread.
using Recording_message_bus =
    bus::Message_bus<std::shared_ptr<Recording_message>, Recording_message::Type,
                     Recording_message_type_extractor, bus::Simple_node_id_provider,
                     bus::Dummy_statistics_computer, bus::Synchronous_message_scheduler>;

struct Recording_change_event
{
    int kind = 1;
    // The state before the operation.
    std::optional<int> previous_state;
    // Present when the operation assigned a state.
    std::optional<int> new_state;
};

} // namespace keldo::util::rec
