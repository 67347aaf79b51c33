#include "control_io_runnable.h"

#include "control_runnable.h"
#include "rpc_message_scope.h"

#include "keldo/cmp/property.h"
#include "keldo/log/log_stream.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "keldo/util/file_bytes.h"
#include "keldo/util/replace_file.h"
#include "keldo/xtn/capability_names.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <utility>

namespace keldo::xtn::control
{

Control_io_runnable::Control_io_runnable()
{
    add_capability(cap::names::system_v2_service());
    add_capability(cap::names::rpc());
}

std::string Control_io_runnable::rpc_id() const
{
    return "keldo::xtn::control::rpc::io";
}

void Control_io_runnable::read_settings()
{
    const auto io = settings_.get_child_optional("io");
    if (!io)
        return;
    for (const auto& [key, child] : *io)
    {
        KELDO_LOG_STREAM(Debug) << key << std::endl;
        if (key != "paths")
            continue;
        for (const auto& element : child)
        {
            const auto path = element.second.get_optional<std::string>("path");
            const auto permission = element.second.get_optional<std::string>("permission");
            if (path && permission)
                allowed_files_[*path] = *permission;
        }
    }
}

void Control_io_runnable::start()
{
    read_settings();
    rpc_ = std::make_unique<cmp::msg::Rpc_manager>("Control_io_runnable");
    if (allowed_files_.empty())
        return;
    std::vector<std::string> paths;
    for (const auto& entry : allowed_files_)
        paths.push_back(entry.first);
    rpc_->add_property(files_property_id(), make_enumeration_property("Files", "List of available files.",
                                                                      make_text_choices(paths)));
    rpc_->add_property(action_property_id(),
                       make_enumeration_property("Action",
                                                 "Write data to file. Aruguments(action,filename,content)",
                                                 make_text_choices({"read", "write"})));
    add_control_methods(*rpc_, [this](const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response)
                        { on_set(request, response); });
}

void Control_io_runnable::process_rpc(keldo::pb::controlmessages::v1::MessageBase& message)
{
    if (!rpc_)
        return;
    const Rpc_message_scope scope;
    rpc_->process_control_message(message);
}

bool Control_io_runnable::is_allowed(const std::string& path, const std::string& action) const
{
    const auto found = allowed_files_.find(path);
    if (found == allowed_files_.end())
        return false;
    const char letter = action == "read" ? 'r' : action == "write" ? 'w' : '\0';
    return letter != '\0' && found->second.find(letter) != std::string::npos;
}

void Control_io_runnable::on_set(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response)
{
    if (request.args_size() < 3)
        return;
    rpc_->make_set_property_value_handler(cmp::msg::base_property_ids())(request, response);
    const auto call = rpc_->make_call(request, &response);
    const std::string* path = call.get_argument(2);
    const std::string* action = call.get_argument(1);
    // Paths that are not listed are refused without a word.
    if (!path || !action || !is_allowed(*path, *action))
        return;
    if (*action == "read")
    {
        // A FIFO or device (also through a link) is never read: it would
        // hold the call or fill the memory. The reads of one message share
        // the bound of one answer.
        util::Answer_file_reads own;
        auto& reads = rpc_message_shares ? rpc_message_shares->reads : own;
        auto read = reads.read(*path);
        if (read.failure && read.failure->kind == util::File_read_failure::Kind::Missing)
            return;
        if (read.failure && read.failure->kind == util::File_read_failure::Kind::Too_large)
        {
            call.report_error(format("'%s' not read: %s.", *path, reads.refusal()).str());
            return;
        }
        if (read.failure)
        {
            call.report_error(format("Cannot read '%s': %s.", *path, util::read_failure_reason(*read.failure)).str());
            return;
        }
        auto& property = *response.add_propertyvalues();
        property.set_key("data");
        property.add_values()->set_stringvalue(std::move(read.bytes));
        return;
    }
    const std::string* content = call.get_argument(3);
    if (!content)
        return;
    // The whole new content or the old one: never a half-written file.
    const util::Write_deadline own;
    if (const auto failure = util::replace_file(*path, *content, util::Replaced_mode::Keep_existing,
                                                util::Special_target::Write_in_place,
                                                rpc_message_shares ? rpc_message_shares->deadline : own))
        call.report_error(format("Cannot write '%s': %s", *path, util::failure_reason(*failure)).str());
}

} // namespace keldo::xtn::control
