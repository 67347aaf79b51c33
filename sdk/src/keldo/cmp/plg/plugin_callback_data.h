// The host functions through which a plugin's component implementation acts
// on the host component that wraps it. Every function takes the user data
// (the host component) first.
#pragma once

#include "keldo/cmp/component_subject.h"
#include "keldo/cmp/message.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_container.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace keldo::cmp::plg
{

// The shared processing lock of the host component; it is released when the
// object goes.
using Processing_reader_lock = Component_change_subject::reader_type;
// The exclusive processing lock as a writer access: when it goes the lock is
// released and its event reaches the processing subject's observers.
using Processing_writer_access = std::optional<Component_change_subject::writer_type>;

using Input_message = std::shared_ptr<const Message>;

struct Plugin_callback_data
{
    void* user_data = nullptr;
    void (*reader_access)(void* user_data, Processing_reader_lock* lock) = nullptr;
    void (*writer_access)(void* user_data, Processing_writer_access* access,
                          const std::int32_t* event) = nullptr;
    std::int32_t (*get_state)(void* user_data) = nullptr;
    // The output message's ownership passes to the host.
    void (*send_derived)(void* user_data, const std::string& input_pipe_id, const Input_message& input,
                         Message* output, const std::string& output_pipe_id) = nullptr;
    void (*send)(void* user_data, Message* output, const std::string& output_pipe_id) = nullptr;
    bool (*forward)(void* user_data, const std::string& input_pipe_id, const Input_message& input,
                    const Input_message& output, const std::string& output_pipe_id) = nullptr;
    // The property's ownership passes to the host.
    void (*add_property)(void* user_data, const char* id, Property* property) = nullptr;
    void (*set_property)(void* user_data, const char* id, Property* property) = nullptr;
    Property_access* (*property_access)(void* user_data) = nullptr;
    Property_access* (*property_access_again)(void* user_data) = nullptr;
    const std::string* (*instance_id)(void* user_data) = nullptr;
};

} // namespace keldo::cmp::plg
