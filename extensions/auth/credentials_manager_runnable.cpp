#include "credentials_manager_runnable.h"

#include "keldo/auth/secret.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property.h"
#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "keldo/xtn/capability_names.h"

#include <algorithm>

namespace keldo::xtn::auth
{

namespace
{

using keldo::auth::Credentials_manager;
using keldo::auth::Credentials_manager_record;
using keldo::auth::Credentials_uuid;
using keldo::res::Credentials_manager_change_event;
using keldo::res::Credentials_manager_subject;
namespace pbc = keldo::pb::controlmessages::v1;

const std::string uuid_id = "uuid";
const std::string url_id = "url";

const pbc::Property* find_request_property(const cmp::msg::Rpc_request& request, const std::string& key)
{
    for (const auto& property : request.properties())
        if (property.key() == key)
            return &property;
    return nullptr;
}

std::vector<std::string> request_texts(const pbc::Property& property)
{
    std::vector<std::string> texts;
    for (const auto& value : property.values())
        texts.push_back(value.stringvalue());
    return texts;
}

// A text input given once with exactly one value; absent when not given. Any
// other count is refused like a value the property does not take.
std::optional<std::string> single_text(const cmp::msg::Rpc_request& request, const std::string& key)
{
    const pbc::Property* property = find_request_property(request, key);
    if (!property)
        return std::nullopt;
    if (property->values_size() != 1)
        throw cmp::Bad_property_value(key);
    return property->values(0).stringvalue();
}

std::shared_ptr<Credentials_manager_subject> process_subject()
{
    auto subject = Credentials_manager_subject::instance();
    if (!subject)
        throw Invalid_pointer();
    return subject;
}

std::unique_ptr<cmp::Property> make_uuid_property(const std::vector<std::string>& allowed,
                                                  const std::vector<std::string>& value)
{
    std::vector<cmp::Property_value> values(value.begin(), value.end());
    const Message_text display_name("UUID");
    const Message_text description("The UUID associated with a set of credentials.");
    if (allowed.empty())
        return std::make_unique<cmp::Property>(
            display_name, description, cmp::Property::collection, cmp::property_value_type::String,
            cmp::Property_value_range(), cmp::Property_dependencies(), cmp::default_property_attributes(),
            std::move(values), cmp::Property_attributes());
    cmp::Property_value_list valid_values;
    for (const std::string& uuid : allowed)
        valid_values.add(cmp::Property_value(uuid), Message_text(uuid, false), Message_text(uuid, false));
    return std::make_unique<cmp::Property>(display_name, description, cmp::Property::collection,
                                           std::move(valid_values), cmp::Property_dependencies(),
                                           cmp::default_property_attributes(), std::move(values),
                                           cmp::Property_attributes());
}

std::vector<std::string> store_uuids(const Credentials_manager& store)
{
    std::vector<std::string> uuids;
    for (const auto& entry : store.records())
        uuids.push_back(keldo::auth::uuid_text(entry.first));
    return uuids;
}

cmp::msg::Rpc_method_info method_info(const char* display_name, const char* description,
                                      std::vector<std::string> inputs)
{
    return cmp::msg::Rpc_method_info{Message_text(display_name), Message_text(description),
                                     std::move(inputs)};
}

} // namespace

Credentials_manager_runnable::Credentials_manager_runnable()
    : subject_(process_subject()), url_record_(url_id, "URL", "The URL to which the credentials apply."),
      credentials_record_(cmp::prop::Credentials_property_definition_record::Value{}),
      rpc_("Credentials Manager")
{
    add_capability(cap::names::system_v2_service());
    add_capability(cap::names::rpc());

    set_url(std::nullopt);
    refresh_uuid_property(std::vector<std::string>{}, nullptr);
    credentials_record_.add_definitions(rpc_);

    rpc_.add_property_face(cmp::msg::base_property_ids(), {}, cmp::msg::Rpc_get_method::none);
    rpc_.set_refresh_hook([this] { reset_rpc_properties(); });
    rpc_.set_method(
        "add_credentials", [this](const Rpc_request& rq, Rpc_response& rs) { add_credentials(rq, rs); },
        method_info(
            "Add Credentials",
            "Accept URL (optional), username, and password.\n\nReturn UUID, URL (optional), username, "
            "and password.\n",
            {url_id, "username", "password"}));
    rpc_.set_method(
        "list_credentials", [this](const Rpc_request& rq, Rpc_response& rs) { list_credentials(rq, rs); },
        method_info("List Credentials", "Return the list of valid UUID's.", {}));
    rpc_.set_method(
        "get_credentials", [this](const Rpc_request& rq, Rpc_response& rs) { get_credentials(rq, rs); },
        method_info("Get Credentials",
                    "Accept a single valid UUID.\n\nReturn UUID, URL (optional), username, and password.\n",
                    {uuid_id}));
    rpc_.set_method(
        "update_credentials", [this](const Rpc_request& rq, Rpc_response& rs) { update_credentials(rq, rs); },
        method_info("Update Credentials",
                    "Accept UUID, URL (optional), username, and password.\n\nReturn UUID, URL (optional), "
                    "username, and password.\n",
                    {uuid_id, url_id, "username", "password"}));
    rpc_.set_method(
        "delete_credentials", [this](const Rpc_request& rq, Rpc_response& rs) { delete_credentials(rq, rs); },
        method_info("Delete Credentials", "Accept any number of valid UUID's.", {uuid_id}));
}

std::string Credentials_manager_runnable::rpc_id() const
{
    return "keldo::xtn::auth::Credentials_manager";
}

void Credentials_manager_runnable::process_rpc(pbc::MessageBase& message)
{
    rpc_.process_control_message(message);
}

void Credentials_manager_runnable::refresh_uuid_property(const std::optional<std::vector<std::string>>& list,
                                                         const Credentials_manager* store)
{
    allowed_uuids_ = store ? store_uuids(*store) : std::vector<std::string>{};
    uuid_value_ = list ? *list : allowed_uuids_;
    rpc_.set_property(uuid_id, make_uuid_property(allowed_uuids_, uuid_value_));
}

void Credentials_manager_runnable::reset_rpc_properties()
{
    refresh_uuid_property(std::vector<std::string>{}, nullptr);
    set_url(std::nullopt);
    set_credentials({}, {});
}

std::optional<std::vector<Credentials_uuid>>
Credentials_manager_runnable::read_uuids(const Rpc_request& request)
{
    const pbc::Property* property = find_request_property(request, uuid_id);
    if (!property)
        return std::nullopt;
    const std::vector<std::string> texts = request_texts(*property);
    // The property refuses a UUID outside the store's, as for any value list.
    const auto uuid_property = make_uuid_property(allowed_uuids_, {});
    uuid_property->set_values(std::vector<cmp::Property_value>(texts.begin(), texts.end()));
    std::vector<Credentials_uuid> uuids;
    for (const std::string& text : texts)
        uuids.push_back(keldo::auth::parse_uuid(text));
    uuid_value_ = texts;
    rpc_.set_property(uuid_id, make_uuid_property(allowed_uuids_, uuid_value_));
    return uuids;
}

void Credentials_manager_runnable::set_url(const std::optional<std::string>& url)
{
    url_record_.set_value(url);
    std::vector<cmp::Property_value> values;
    if (url)
        values.emplace_back(*url);
    rpc_.set_property(
        url_id, std::make_unique<cmp::Property>(url_record_.display_name(), url_record_.description(),
                                                cmp::Property::single, cmp::property_value_type::String,
                                                cmp::Property_value_range(), cmp::Property_dependencies(),
                                                cmp::default_property_attributes(), std::move(values),
                                                cmp::Property_attributes()));
}

void Credentials_manager_runnable::set_credentials(const std::string& username, const std::string& password)
{
    credentials_record_.set_value(
        cmp::prop::Credentials_property_definition_record::Value{username, password});
    rpc_.properties()
        .get_property(cmp::prop::username_property_id())
        ->set_value(cmp::Property_value(username));
    rpc_.properties()
        .get_property(cmp::prop::password_property_id())
        ->set_value(cmp::Property_value(keldo::auth::Secret(password)));
}

void Credentials_manager_runnable::answer(const cmp::msg::Rpc_call& call, const std::string& uuid,
                                          bool with_url)
{
    call.add_property_text(uuid_id, uuid);
    const cmp::Property_container& properties = rpc_.properties();
    if (with_url)
        call.add_property_value(url_id, *properties.get_property(url_id));
    call.add_property_value(cmp::prop::username_property_id(),
                            *properties.get_property(cmp::prop::username_property_id()));
    call.add_property_value(cmp::prop::password_property_id(),
                            *properties.get_property(cmp::prop::password_property_id()));
}

void Credentials_manager_runnable::add_credentials(const Rpc_request& request, Rpc_response& response)
{
    const auto call = rpc_.make_call(request, &response);
    const auto url = single_text(request, url_id);
    if (url)
        set_url(url);
    const auto username = single_text(request, "username");
    const auto password = single_text(request, "password");
    if (!username || !password)
    {
        call.report_error("Username or password missing.");
        return;
    }
    std::string uuid;
    {
        auto access = subject_->write(Credentials_manager_change_event::Added);
        uuid = keldo::auth::uuid_text(access->add(Credentials_manager_record{url, *username, *password}));
        refresh_uuid_property(std::vector<std::string>{uuid}, &*access);
    }
    set_credentials(*username, *password);
    answer(call, uuid, url.has_value());
}

void Credentials_manager_runnable::list_credentials(const Rpc_request& request, Rpc_response& response)
{
    const auto call = rpc_.make_call(request, &response);
    {
        const auto access = subject_->read();
        refresh_uuid_property(std::nullopt, &*access);
    }
    call.add_property_value(uuid_id, *rpc_.properties().get_property(uuid_id));
}

void Credentials_manager_runnable::get_credentials(const Rpc_request& request, Rpc_response& response)
{
    const auto call = rpc_.make_call(request, &response);
    const auto access = subject_->read();
    refresh_uuid_property(std::vector<std::string>{}, &*access);
    const auto uuids = read_uuids(request);
    if (!uuids)
    {
        call.report_error("UUID missing.");
        return;
    }
    if (uuids->size() != 1)
    {
        call.report_error("Specify a single UUID.");
        return;
    }
    const Credentials_manager_record& record = access->at(uuids->front());
    if (record.url)
        set_url(record.url);
    set_credentials(record.username, record.password);
    answer(call, keldo::auth::uuid_text(uuids->front()), record.url.has_value());
}

void Credentials_manager_runnable::update_credentials(const Rpc_request& request, Rpc_response& response)
{
    const auto call = rpc_.make_call(request, &response);
    auto access = subject_->write(Credentials_manager_change_event::Updated);
    refresh_uuid_property(std::vector<std::string>{}, &*access);
    const auto url = single_text(request, url_id);
    if (url)
        set_url(url);
    const auto uuids = read_uuids(request);
    const auto username = single_text(request, "username");
    const auto password = single_text(request, "password");
    if (!uuids || !username || !password)
    {
        call.report_error("UUID, username or password missing.");
        return;
    }
    if (uuids->size() != 1)
    {
        call.report_error("Specify a single UUID.");
        return;
    }
    Credentials_manager_record& record = access->at(uuids->front());
    record.url = url;
    record.username = *username;
    // A client that edits what it fetched sends the mask it was shown: the
    // stored password stays.
    if (*password != cmp::pb::secret_value_mask())
        record.password = *password;
    set_credentials(record.username, record.password);
    answer(call, keldo::auth::uuid_text(uuids->front()), url.has_value());
}

void Credentials_manager_runnable::delete_credentials(const Rpc_request& request, Rpc_response& response)
{
    const auto call = rpc_.make_call(request, &response);
    auto access = subject_->write(Credentials_manager_change_event::Deleted);
    refresh_uuid_property(std::vector<std::string>{}, &*access);
    const auto uuids = read_uuids(request);
    if (!uuids)
    {
        call.report_error("UUID's missing.");
        return;
    }
    for (const auto& uuid : *uuids)
        access->remove(uuid);
}

std::shared_ptr<cap::run::Extension_runnable> Credentials_manager_runnable_factory::create(std::uint32_t)
{
    return std::make_shared<Credentials_manager_runnable>();
}

} // namespace keldo::xtn::auth
