#include "query_client.h"

#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/pb/protobuf_extensions.h"
#include "keldo/util/quoted_path.h"
#include "keldo/util/replace_file.h"
#include "keldo/util/uri_parser.h"

#include <boost/lexical_cast.hpp>

#include <chrono>
#include <filesystem>
#include <iostream>

namespace keldo::xtn::query
{

namespace
{
namespace fs = std::filesystem;
namespace v1 = keldo::pb::controlmessages::v1;

using Request_client = ext::zmq::Zmq_client<Message_handle, keldo::msg::zmq::Safe_transcoder>;

const int reply_timeout_ms = 10000;
const int settle_time_ms = 250;
const int subscriber_poll_ms = 1000;

std::string events_endpoint(const std::string& url)
{
    const util::Uri_parser uri(url);
    try
    {
        const int port = boost::lexical_cast<int>(uri.port());
        return uri.scheme() + "://" + uri.host() + ":" + std::to_string(port + 1);
    }
    catch (const std::exception& e)
    {
        std::cout << e.what() << std::endl;
        return std::string();
    }
}

// The catalogue may be needed for a while after the service's start: it
// describes every component type, one instance made each.
constexpr auto catalogue_wait = std::chrono::seconds(60);

bool has_secret_attribute(const v1::Property& property)
{
    for (const auto& attribute : property.valuesattributes())
        if (attribute.key() == "secret")
            return true;
    return false;
}

bool is_secret(const v1::PipelineComponentPropertyDefinition& definition)
{
    if (definition.valuetype() == v1::PipelineComponentPropertyDefinition::SECRET)
        return true;
    for (const auto& attribute : definition.attributes())
        if (attribute.key() == "secret")
            return true;
    return false;
}
} // namespace

void mask_catalogued_secrets(v1::Pipeline& pipeline,
                             const v1::ListPipelineComponentsResponseMessage& catalogue)
{
    std::map<std::string, std::set<std::string>> secrets;
    for (const auto& plugin : catalogue.pipelinecomponentplugins())
        for (const auto& definition : plugin.supportedproperties())
            if (is_secret(definition))
                secrets[plugin.name()].insert(definition.has_id() ? definition.id() : definition.name());
    if (!pipeline.has_recordingsettings())
        return;
    for (auto& component : *pipeline.mutable_recordingsettings()->mutable_pipelinecomponents())
    {
        const auto found = secrets.find(component.componenttype());
        for (auto& property : *component.mutable_properties())
            if (has_secret_attribute(property) ||
                (found != secrets.end() && found->second.count(property.key())))
                for (auto& value : *property.mutable_values())
                {
                    value.clear_blobvalue();
                    value.set_stringvalue(cmp::pb::secret_value_mask());
                }
    }
}

std::set<std::string> uncatalogued_types(const v1::Pipeline& pipeline,
                                         const v1::ListPipelineComponentsResponseMessage& catalogue)
{
    std::set<std::string> types;
    if (pipeline.has_recordingsettings())
        for (const auto& component : pipeline.recordingsettings().pipelinecomponents())
            types.insert(component.componenttype());
    for (const auto& plugin : catalogue.pipelinecomponentplugins())
        types.erase(plugin.name());
    return types;
}

Query_client::Query_client(std::vector<std::string> arguments, Settings request_settings,
                           Settings subscriber_settings)
    : arguments_(std::move(arguments)), request_settings_(std::move(request_settings))
{
    std::cout << "\n\n*********************" << std::endl;
    std::cout << "Query_client" << std::endl;
    if (arguments_.size() >= 2)
    {
        url_ = arguments_[0];
        folder_ = arguments_[1];
    }
    auto handler = std::make_shared<ext::zmq::Function_message_receiver<Message_handle>>(
        [this](Message_handle message)
        {
            if (!message)
                return;
            std::cout << "received event" << std::endl;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(std::move(message));
            }
            received_one_.notify_all();
        });
    subscriber_ =
        std::make_shared<Subscriber>(ZMQ_SUB, events_endpoint(url_), handler, subscriber_poll_ms,
                                     subscriber_settings, -1, std::make_shared<ext::zmq::Zmq_composer>());
    subscriber_threads_.emplace_back([subscriber = subscriber_] { subscriber->run(); });
}

Query_client::~Query_client()
{
    stop_subscriber();
}

template <typename Client> std::optional<v1::ResponseBase> Query_client::ask(Client& client, int type)
{
    auto message = std::make_shared<v1::MessageBase>();
    message->mutable_request()->set_id(++request_counter_);
    message->mutable_request()->set_type(static_cast<v1::MessageType>(type));
    const auto request = std::make_shared<Reader_writer_safe<v1::MessageBase>>(std::move(message));
    const auto answer = client.send_request(request, reply_timeout_ms);
    const auto read = answer->read();
    if (!read->has_response())
        return std::nullopt;
    return read->response();
}

void Query_client::store(const std::string& file, const google::protobuf::Message& message)
{
    const std::string text = ext::jsn::message_to_json_or_empty(message);
    if (text.empty())
        return;
    write_file(fs::path(folder_) / file, text);
}

void Query_client::write_file(const std::filesystem::path& path, const std::string& text)
{
    // Whole or not at all, and never into a FIFO, socket or device (also not
    // through a link to one): a FIFO without a reader would hold the tool,
    // and a planted link leads the write elsewhere only when it names such
    // a thing (a link to another file is replaced itself).
    if (const auto failed = util::replace_file(path, text, util::Replaced_mode::Keep_existing_or_umask,
                                               util::Special_target::Refuse))
    {
        std::cout << "Not stored at" << util::quoted_path(path) << ": "
                  << util::failure_reason(*failed) << std::endl;
        return;
    }
    std::cout << "Stored at" << util::quoted_path(path) << std::endl;
}

void Query_client::run(const std::set<int>& kinds)
{
    keldo::pb::ensure_protobuf_extensions_linked();
    std::cout << "Url: " << url_ << std::endl;
    std::cout << "Folder: " << folder_ << std::endl;
    if (folder_.empty() || !fs::exists(folder_))
        std::cout << "Folder does not exist" << std::endl;
    else
    {
        std::cout << "Create client: ";
        auto client = std::make_unique<Request_client>(ZMQ_REQ, url_, reply_timeout_ms, settle_time_ms,
                                                       Request_client::Hook(), Request_client::Hook(),
                                                       request_settings_);
        std::cout << " [done]" << std::endl;
        std::cout << "Ping: ";
        if (!ask(*client, v1::PING))
        {
            std::cout << " [failed]" << std::endl;
            client.reset();
            stop_subscriber();
            return;
        }
        std::cout << " [succes]" << std::endl;

        // The pipeline file is written once the catalogue is known, which
        // tells the secret properties whose values it must not carry.
        std::optional<v1::ResponseBase> pipeline;
        std::optional<v1::ResponseBase> components;
        if (kinds.count(pipeline_kind))
        {
            std::cout << "Pipeline: ";
            if ((pipeline = ask(*client, v1::GET_PIPELINE)))
                std::cout << " [succes]" << std::endl;
        }
        if (kinds.count(components_kind))
        {
            std::cout << "Components: ";
            if ((components = ask(*client, v1::LIST_PIPELINE_COMPONENTS)))
            {
                store("pipeline_components.json", *components);
                std::cout << " [succes]" << std::endl;
            }
        }
        if (kinds.count(discovered_kind))
        {
            std::cout << "DISCOVERD_COMPONENTS: ";
            if (ask(*client, v1::DISCOVER_DEVICES))
                std::cout << " [succes]" << std::endl;
        }
        client.reset();
        if (pipeline)
            store_pipeline(*pipeline, components);
    }
    for (int n = 5; n >= 0; --n)
    {
        std::cout << "Wait.. " << n << std::endl;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    stop_subscriber();
    write_events();
}

void Query_client::store_pipeline(v1::ResponseBase& pipeline,
                                  const std::optional<v1::ResponseBase>& components)
{
    auto& answer = *pipeline.MutableExtension(v1::GetPipelineResponseMessage::GetPipelineResponse);
    v1::ListPipelineComponentsResponseMessage catalogue;
    if (components)
        catalogue = components->GetExtension(
            v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse);
    // A service that nobody asked for its catalogue yet answers it empty and
    // sends it as events: the pipeline waits for them, since only the
    // catalogue tells which of its values are secret.
    if (!uncatalogued_types(answer.pipeline(), catalogue).empty())
        wait_for_catalogue(catalogue);
    const auto unknown = uncatalogued_types(answer.pipeline(), catalogue);
    if (!unknown.empty())
    {
        std::cout << "Pipeline not stored: the component catalogue did not describe " << *unknown.begin()
                  << ", whose secret values could not be masked." << std::endl;
        return;
    }
    mask_catalogued_secrets(*answer.mutable_pipeline(), catalogue);
    store("pipeline.json", pipeline);
}

void Query_client::wait_for_catalogue(v1::ListPipelineComponentsResponseMessage& catalogue)
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t read = 0;
    bool done = false;
    const auto take_new = [&]
    {
        for (; read < received_.size(); ++read)
        {
            const auto message = received_[read]->read();
            for (const auto& event : message->events())
                if (event.type() == v1::events::COMPONENT_PROPERTIES_LOADED &&
                    event.has_componentpropertiesloadedevent())
                {
                    const auto& loaded = event.componentpropertiesloadedevent();
                    if (loaded.has_component())
                        *catalogue.add_pipelinecomponentplugins() = loaded.component();
                    done = done || loaded.done();
                }
        }
        return done;
    };
    received_one_.wait_for(lock, catalogue_wait, take_new);
}

void Query_client::stop_subscriber()
{
    subscriber_->stop();
    for (auto& thread : subscriber_threads_)
        if (thread.joinable())
            thread.join();
}

void Query_client::write_events()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (received_.empty())
        return;
    v1::MessageBase events;
    for (const auto& message : received_)
    {
        const auto read = message->read();
        for (const auto& event : read->events())
            *events.add_events() = event;
    }
    const std::string text = ext::jsn::message_to_json_or_empty(events);
    if (text.empty())
        return;
    write_file(fs::path(folder_) / "events.json", text);
}

} // namespace keldo::xtn::query
