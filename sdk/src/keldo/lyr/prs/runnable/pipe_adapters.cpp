#include "keldo/lyr/prs/runnable/pipe_adapters.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/exception.h"
#include "keldo/log/log_stream.h"
#include "keldo/lyr/prs/pipe_manager.h"
#include "keldo/sch/scheduler_output.h"

#include <iostream>

namespace keldo::lyr::prs::runnable
{

namespace v1 = pb::controlmessages::v1;
using boost::property_tree::ptree;

namespace
{
constexpr char pipe_url[] = "keldo:/pipe";

bool is_pipe_entry(const Output_catalog_entry& entry, v1::OutputCatalogEntry::DirectionEnum direction)
{
    return entry.has_url() && entry.url() == pipe_url && entry.has_direction() &&
           entry.direction() == direction;
}

ptree one_value_tree(const std::string& key, const std::string& value)
{
    ptree tree;
    tree.put(ptree::path_type(key, '.'), value);
    return tree;
}
} // namespace

bool is_pipe_source_entry(const Output_catalog_entry& entry, const Pipe_manager& pipes)
{
    return is_pipe_entry(entry, v1::OutputCatalogEntry::OUTGOING) && pipes.has_output_pipe(entry.name(), 1);
}

bool is_pipe_sink_entry(const Output_catalog_entry& entry, const Pipe_manager&)
{
    return is_pipe_entry(entry, v1::OutputCatalogEntry::INCOMING);
}

Pipe_sink_adapter::Pipe_sink_adapter(const std::shared_ptr<const Output_catalog_entry>& entry,
                                     const Pipe_manager& pipes)
{
    if (!entry)
        throw Invalid_pointer();
    entry_ = *entry;
    if (!is_pipe_sink_entry(entry_, pipes))
        return;
    pipe_name_ = entry_.name();
    attached_ = pipes.attach_to_input_pipe(output_, pipe_name_);
    if (attached_)
        KELDO_LOG_STREAM(Debug) << "Pink_sink_adapter connected." << std::endl;
    auto tree = document()->write();
    add(*tree, Document_key::endpoint_url, entry_.url());
    add(*tree, Document_key::endpoint_name, entry_.name());
    add(*tree, Document_key::category_entry, "pipesink");
    add(*tree, Document_key::weight, "10");
    append_element(*tree, key(Document_key::query),
                   one_value_tree(key(Document_key::endpoint_name), entry_.name()));
    append_element(*tree, key(Document_key::in),
                   one_value_tree(key(Document_key::endpoint_name), entry_.name()));
    append_element(*tree, key(Document_key::out), one_value_tree("no", "output"));
}

Pipe_sink_adapter::~Pipe_sink_adapter() = default;

void Pipe_sink_adapter::push(Source_push<Safe_message>* source, const Safe_message& value)
{
    if (!unmuted_ || !value)
        return;
    auto message = std::make_shared<cmp::msg::Base_type_safe_message>(value);
    if (source)
        message->set_source_id(source->id());
    output_(std::shared_ptr<const cmp::Message>(std::move(message)));
}

Pipe_source_adapter::Pipe_source_adapter(const std::shared_ptr<const Output_catalog_entry>& entry,
                                         const Pipe_manager& pipes)
{
    if (!entry)
        throw Invalid_pointer();
    entry_ = *entry;
    if (!entry_.has_url() || entry_.url() != pipe_url || !entry_.has_direction() ||
        entry_.direction() != v1::OutputCatalogEntry::OUTGOING)
        return;
    pipe_name_ = entry_.name();
    if (!pipes.has_output_pipe(pipe_name_, 1))
        return;
    // The adapter is not yet shared here: the destructor ends the
    // connection before anything of the adapter goes.
    callback_ = std::make_shared<sch::Scheduler_pipe::Output_slot>(
        [this](const std::shared_ptr<const sch::Scheduler_output>& output) { on_output(output); });
    connection_ = pipes.connect_to_output_pipe(*callback_, pipe_name_, entry_.direction());
    auto tree = document()->write();
    add(*tree, Document_key::endpoint_url, entry_.url());
    add(*tree, Document_key::endpoint_name, entry_.name());
    add(*tree, Document_key::category_entry, "pipesource");
    add(*tree, Document_key::weight, "10");
    append_element(*tree, key(Document_key::query), one_value_tree("no", "input"));
    id_ = get_optional(*tree, Document_key::ids_id).value_or("Pipe_source_adapter::unkwown id");
}

Pipe_source_adapter::~Pipe_source_adapter()
{
    connection_.disconnect();
}

void Pipe_source_adapter::on_output(const std::shared_ptr<const sch::Scheduler_output>& output)
{
    if (!running_ || !output)
        return;
    const auto& outputs = output->outputs();
    const auto found = outputs.find(pipe_name_);
    if (found == outputs.end())
        throw cmp::Message_not_found(pipe_name_);
    const auto& message = found->second;
    if (!message || message->get_type() != cmp::message_type::base_type_safe())
        return;
    const auto safe = cmp::message_cast<cmp::msg::Base_type_safe_message>(message);
    if (unmuted_)
        emit(safe->get_base_type_safe());
}

} // namespace keldo::lyr::prs::runnable
