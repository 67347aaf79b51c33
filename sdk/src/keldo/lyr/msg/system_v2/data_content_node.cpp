#include "keldo/lyr/msg/system_v2/data_content_node.h"

#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/message_text.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/file_bytes.h"
#include "keldo/util/path_containment.h"
#include "keldo/util/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <regex>

namespace keldo::lyr::msg::system_v2::pimpl
{

namespace fs = std::filesystem;
namespace v1 = pb::controlmessages::v1;

namespace
{
// The file names of CURVE keys and of the credentials store; they are never
// served or replaced, wherever they lie.
bool is_key_or_credentials_name(const fs::path& name)
{
    return name == "curve.priv" || name == "curve.pub" || name == "credentials.json";
}

// Below "machines", each machine's folder holds its "keys" folder.
bool is_in_key_folder(const fs::path& relative)
{
    auto part = relative.begin();
    if (part == relative.end() || *part != "machines")
        return false;
    for (++part; part != relative.end(); ++part)
        if (*part == "keys")
            return true;
    return false;
}

void add_error(v1::ResponseBase& response, const Message_text& text)
{
    response.add_errors()->set_description(text.text);
}
} // namespace

User_data_path confine_user_data_path(const fs::path& folder, const std::string& requested,
                                      const std::vector<fs::path>& protected_files)
{
    User_data_path result;
    if (requested.empty())
        return result;
    // Links are followed wherever they stand, also behind a missing folder
    // and its "..", so that no link leads out of the folder.
    const auto root = util::resolve_path(folder);
    const auto file = util::confine_path(fs::u8path(requested), folder);
    if (!root || !file)
        return result;
    const auto relative = file->lexically_relative(*root);
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        return result;
    result.file = *file;
    result.verdict = User_data_path::Verdict::inside;
    if (is_key_or_credentials_name(relative.filename()) || is_in_key_folder(relative))
        result.verdict = User_data_path::Verdict::protected_file;
    for (const auto& protected_file : protected_files)
        if (util::resolve_path(protected_file) == file)
            result.verdict = User_data_path::Verdict::protected_file;
    return result;
}

std::string read_file_bytes(const fs::path& file)
{
    return util::file_bytes(file);
}

bool write_file_bytes(const fs::path& file, const std::string& bytes, const util::Write_deadline& deadline,
                      std::string* reason)
{
    // Writing through a link replaces what it names, not the link.
    const fs::path target = util::resolve_path(file).value_or(file);
    std::error_code ignored;
    fs::create_directories(target.parent_path(), ignored);
    // A replaced file keeps its permissions; a new one stays owner-only.
    const auto failed = util::replace_file(target, bytes, util::Replaced_mode::Keep_existing,
                                           util::Special_target::Write_in_place, deadline);
    if (!failed)
        return true;
    if (reason)
    {
        using Step = util::Replace_file_failure::Step;
        const char* what = failed->step == Step::Create ? "cannot create a file in the folder"
                           : failed->step == Step::Write || failed->step == Step::Timed_out
                               ? "cannot write the file"
                               : "cannot replace the file";
        *reason = std::string(what) + ": " + util::failure_reason(*failed);
    }
    return false;
}

std::string configuration_template(const boost::program_options::options_description& options)
{
    // Leaves the default out of "arg (=default)"; a bare "arg" stays.
    static const std::regex parameter_frame("(arg\\s*\\(\\=)|\\)");
    std::string text;
    for (const auto& option : options.options())
    {
        const std::string parameter = option->format_parameter();
        const std::string default_text = std::regex_replace(parameter, parameter_frame, "");
        std::string description = option->description();
        for (std::size_t at = description.find('\n'); at != std::string::npos;
             at = description.find('\n', at + 4))
            description.replace(at, 1, "\n#  ");
        text += "#" + option->long_name() + "=" + (parameter.empty() ? "true" : "") + default_text + "\n" +
                "#  " + description + "\n\n";
    }
    return text;
}

Data_content_node::Data_content_node(std::shared_ptr<sys::Service_bus> bus,
                                     const boost::program_options::variables_map& variables,
                                     const boost::program_options::options_description& options)
    : data_content_(data_content_option()), options_(options), projection_setup_name_("projection_setup.json")
{
    data_content_.read(variables);
    // A CURVE key file named by its path is guarded like the default ones.
    const auto curve = curve_option_value(variables);
    if (curve != "on" && curve != "off")
        protected_files_.push_back(curve);
    node_.attach("Data_content_node", std::move(bus), {v1::GET_DATA_CONTENT, v1::SET_DATA_CONTENT},
                 [this](const sys::Message_ptr& message) { handle(message); });
}

Data_content_node::~Data_content_node()
{
    node_.detach();
}

std::optional<fs::path> Data_content_node::data_content_path(Content_type type) const
{
    switch (type)
    {
    case v1::CONFIGURATION:
    {
        const auto info = util::app::Application_info::instance();
        if (!info)
            return std::nullopt;
        return info->default_configuration_file();
    }
    case v1::PROJECTION_SETUP:
        return data_content_.value() / projection_setup_name_;
    default:
        return std::nullopt;
    }
}

fs::path Data_content_node::user_data_folder()
{
    const auto info = util::app::Application_info::instance();
    return info ? info->user_data_directory() : fs::path();
}

User_data_path Data_content_node::user_data_path(const std::string& requested) const
{
    const auto folder = user_data_folder();
    if (folder.empty())
        return User_data_path();
    return confine_user_data_path(folder, requested, protected_files_);
}

void Data_content_node::handle(const sys::Message_ptr& message)
{
    if (message->is_response)
        return;
    std::vector<Content_type> changed;
    {
        auto control = message->message->write();
        if (!pb::controlmessages::awaits_response(*control))
            return;
        const auto type = control->request().type();
        if (type != v1::GET_DATA_CONTENT && type != v1::SET_DATA_CONTENT)
            return;
        try
        {
            if (type == v1::GET_DATA_CONTENT)
                get_content(*control);
            else
                changed = set_content(*control);
        }
        catch (const std::exception& e)
        {
            // A request that could not be served (no memory for what it
            // read, a folder that cannot be examined) is answered with the
            // reason and without the half of its records.
            auto& response = pb::controlmessages::make_response(*control);
            response.ClearExtension(v1::GetDataContentResponseMessage::GetDataContentResponse);
            add_error(response, format("Data content not %s: %s.",
                                       type == v1::GET_DATA_CONTENT ? "read" : "written", e.what()));
        }
    }
    if (!changed.empty())
    {
        v1::MessageBase update;
        auto* event = update.add_events();
        event->set_type(v1::events::DATA_CONTENT_UPDATE);
        auto* body = event->mutable_datacontentupdateevent();
        for (const auto type : changed)
            body->add_contenttypes(type);
        event_signal_(sys::make_message_handle(std::move(update)));
    }
    node_.reply(message);
}

void Data_content_node::get_content(v1::MessageBase& control) const
{
    const auto* request = pb::controlmessages::find_request_body(
        control, v1::GetDataContentRequestMessage::GetDataContentRequest);
    auto& response = pb::controlmessages::make_response(control);
    auto* body = response.MutableExtension(v1::GetDataContentResponseMessage::GetDataContentResponse);

    // The bytes of one answer are bounded as those of one file are, however
    // often a request names a file: an entry that would take the answer
    // beyond the bound is left out with an error.
    util::Answer_file_reads reads;
    const auto add_content = [&](Content_type type, const std::string& id, const fs::path& file)
    {
        auto read = reads.read(file);
        if (read.failure && read.failure->kind == util::File_read_failure::Kind::Too_large)
        {
            add_error(response, format("Data content '%s' not read: %s.", id, reads.refusal()));
            return;
        }
        if (type == v1::CONFIGURATION && read.bytes.empty())
            read.bytes = configuration_template(options_);
        auto* content = body->add_datacontent();
        content->set_type(type);
        content->set_id(id);
        content->set_data(std::move(read.bytes));
    };

    if (request && request->contenttypes_size() == 1 && request->contenttypes(0) == v1::USER_DATA)
    {
        for (const auto& requested : request->paths())
        {
            const auto path = user_data_path(requested);
            if (path.verdict == User_data_path::Verdict::inside)
                add_content(v1::USER_DATA, requested, path.file);
        }
        return;
    }

    std::vector<Content_type> types;
    if (request)
        for (const auto type : request->contenttypes())
            types.push_back(static_cast<Content_type>(type));
    else
        types = {v1::CONFIGURATION, v1::PROJECTION_SETUP};
    for (const auto type : types)
        if (const auto file = data_content_path(type))
            add_content(type, file->u8string(), *file);
}

std::vector<Data_content_node::Content_type> Data_content_node::set_content(v1::MessageBase& control) const
{
    const auto* request = pb::controlmessages::find_request_body(
        control, v1::SetDataContentRequestMessage::SetDataContentRequest);
    auto& response = pb::controlmessages::make_response(control);
    std::vector<Content_type> changed;
    if (!request)
        return changed;

    const util::Write_deadline deadline;
    for (const auto& content : request->datacontent())
    {
        const auto type = content.type();
        std::optional<fs::path> file;
        if (type == v1::USER_DATA)
        {
            const auto path = user_data_path(content.id());
            if (path.verdict == User_data_path::Verdict::outside)
            {
                add_error(response, format("Data content '%s' not written: the path is outside the "
                                           "user-data folder.",
                                           content.id()));
                continue;
            }
            if (path.verdict == User_data_path::Verdict::protected_file)
            {
                add_error(response, format("Data content '%s' not written: key and credential files "
                                           "cannot be replaced.",
                                           content.id()));
                continue;
            }
            file = path.file;
        }
        else
        {
            file = data_content_path(type);
            if (!file)
            {
                add_error(response, format("Data content of type %s cannot be written.",
                                           v1::DataContentType_Name(type)));
                continue;
            }
        }
        std::string reason;
        if (!write_file_bytes(*file, content.data(), deadline, &reason))
        {
            add_error(response, format("Data content '%s' not written: %s.", file->u8string(), reason));
            continue;
        }
        changed.push_back(type);
    }
    return changed;
}

} // namespace keldo::lyr::msg::system_v2::pimpl
