// The properties of the presentation control node: factories for its
// one-value properties, and the collections whose choices change while the
// layer runs (playback modes, playback times, categories), each rebuilt into
// a text property with choices and put into the node's RPC manager.
#pragma once

#include "keldo/cmp/property.h"
#include "keldo/message_text.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace keldo::cmp::msg
{
class Rpc_manager;
}

namespace keldo::lyr::prs
{

// A property of one Directory_path value, no range, no validators.
std::unique_ptr<cmp::Property> make_directory_property(Message_text display_name, Message_text description,
                                                       std::filesystem::path path);
// A property of one int value, no range, no validators.
std::unique_ptr<cmp::Property> make_int_property(Message_text display_name, Message_text description,
                                                 std::int32_t value);

// What a collection's property is built from: its texts, the default list
// (the current value, when there is one) and the choices in order.
struct Choice_property_record
{
    std::string id;
    std::string display_name;
    std::string description;
    std::vector<std::string> defaults;
    std::vector<std::string> choices;

    // A text property of the defaults whose valid values are the choices
    // (each with an empty description); without choices, any text.
    std::unique_ptr<cmp::Property> create_property() const;
};

// A property whose valid values change at run time. The current value and
// the choices are set together, and every rebuild of the property runs under
// the record's mutex.
struct Dynamic_choice_description
{
    std::string key;
    std::string display_name;
    std::string description;
    std::optional<std::string> current_value;
    std::vector<std::string> choices;
    // Failure texts of rebuilds; nothing reads them back but tests.
    std::vector<std::string> errors;
    std::mutex mutex;

    void set_items(std::optional<std::string> current, const std::vector<std::string>& items);
    // The record of the current state, or nothing (and a failure text) when
    // it cannot be built.
    std::optional<Choice_property_record> create_property();
    // Adds the property to the manager (once, when the owner is built).
    void register_with(cmp::msg::Rpc_manager& manager);
    // Replaces the property in the manager; false, with a failure text, when
    // it could not be built or set.
    bool update(cmp::msg::Rpc_manager& manager);

  private:
    std::optional<Choice_property_record> create_record_locked();
    void record_failure(const std::string& text, const std::exception& e);
};

using Property_collection = Dynamic_choice_description;

std::unique_ptr<Dynamic_choice_description> make_dynamic_choice_description(std::string key,
                                                                            const char* display_name,
                                                                            const char* description);

} // namespace keldo::lyr::prs
