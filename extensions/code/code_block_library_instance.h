// One open instance of a Code Block library: the read cycles that turn the
// library's records into log lines, subscriptions and output containers, and
// the writing of start, stop, input messages and requested buffers.
#pragma once

#include "Keldo_code_block.h"
#include "code_block_shared_library.h"

#include "keldo/pb/container/v1/BaseType.pb.h"

#include <boost/filesystem/path.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace keldo::xtn::code
{

// Output containers by output pipe key, in key order; one key keeps the order
// in which its containers were finished.
using Code_block_output_collection = std::multimap<std::string, std::shared_ptr<pb::container::v1::BaseType>>;

struct Code_block_instance_data
{
    std::string instance_id;
    std::vector<std::string> stream_indices;
    std::vector<std::pair<std::string, std::string>> key_values; // key, value
};

// The data types an input pipe's messages are written with.
class Code_block_input_subscription
{
  public:
    Code_block_input_subscription() = default;
    explicit Code_block_input_subscription(std::set<std::int32_t> types) { replace(std::move(types)); }
    void replace(std::set<std::int32_t> types);
    bool has(std::int32_t type) const { return types_.count(type) != 0; }
    const std::set<std::int32_t>& types() const { return types_; }
    bool time_stamps() const { return time_stamps_; }
    bool data() const { return data_; }
    bool commands() const { return commands_; }
    bool sensors() const { return sensors_; }

  private:
    std::set<std::int32_t> types_;
    bool time_stamps_ = false, data_ = false, commands_ = false, sensors_ = false;
};

using Code_block_subscriptions = std::array<Code_block_input_subscription, KELDO_CODE_BLOCK_PIPE_COUNT>;

// Pipes 0 to 2 with every subscribable type, the clock input with time stamps.
Code_block_subscriptions code_block_default_subscriptions();
const std::set<std::int32_t>& code_block_subscribable_data_types();
// Pipe key of a number and back; an empty text or -1 for an unknown one.
std::string code_block_input_pipe_key(std::int32_t number);
std::int32_t code_block_input_pipe_number(const std::string& key);
std::string code_block_output_pipe_key(std::int32_t number);

// A container unit as the library sees it (0 for one it does not know) and a
// library unit as the container's; false for a number that is not a unit.
std::int32_t convert_unit_to_code_block(std::int32_t unit);
bool convert_unit_from_code_block(std::int32_t unit, std::int32_t& container_unit);

class Code_block_library_instance
{
  public:
    // Binds the library, opens a new instance and runs its first read cycle;
    // throws the binding's exceptions, Shared_library_open_error or
    // Shared_library_read_error.
    Code_block_library_instance(const std::string& display_name, Code_block_instance_data data,
                                const boost::filesystem::path& library);
    ~Code_block_library_instance();
    Code_block_library_instance(const Code_block_library_instance&) = delete;
    Code_block_library_instance& operator=(const Code_block_library_instance&) = delete;

    bool start();
    bool stop();
    // Writes one input message and collects the library's output.
    bool process(const std::string& input_pipe_key, const pb::container::v1::BaseType& container,
                 const std::string& sender, Code_block_output_collection& output);

    const Code_block_subscriptions& subscriptions() const { return subscriptions_; }
    const std::string& prefix() const { return prefix_; }
    const Code_block_shared_library& library() const { return *library_; }

    struct Buffer_request
    {
        std::int32_t id;
        std::size_t size;
        std::uint8_t* data;
    };
    using Buffer_requests = std::vector<Buffer_request>;

  private:
    class Read_cycle;
    class Write_cycle;

    bool read_cycle(Code_block_output_collection* output, Buffer_requests* requests);
    bool write_and_read(std::int32_t type);

    std::string prefix_;
    std::unique_ptr<Code_block_shared_library> library_;
    Code_block_instance_data data_;
    std::vector<Keldo_code_block_key_value> key_values_;
    Keldo_code_block_context context_{};
    Code_block_subscriptions subscriptions_;
    bool opened_ = false;
};

} // namespace keldo::xtn::code
