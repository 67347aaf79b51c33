// One query-all run: a control client and an event subscriber on a running
// service, which ask for its pipeline, its component catalogue and a device
// discovery, and store the answers and the events that came meanwhile as
// JSON files in a folder.
#pragma once

#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/ext/zmq/zmq_server.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace keldo::xtn::query
{

using Message_handle = keldo::msg::zmq::Message_handle;

// Replaces with the mask, in every component of the pipeline, the values of
// the properties that the catalogue marks secret (by value type or
// attribute) and of those whose value attributes hold "secret".
void mask_catalogued_secrets(
    keldo::pb::controlmessages::v1::Pipeline& pipeline,
    const keldo::pb::controlmessages::v1::ListPipelineComponentsResponseMessage& catalogue);

// The component types of the pipeline that the catalogue does not describe.
std::set<std::string>
uncatalogued_types(const keldo::pb::controlmessages::v1::Pipeline& pipeline,
                   const keldo::pb::controlmessages::v1::ListPipelineComponentsResponseMessage& catalogue);

class Query_client
{
  public:
    using Settings = std::map<std::string, std::string>;
    // What a run asks for.
    enum Kind
    {
        pipeline_kind = 0,
        components_kind = 1,
        discovered_kind = 2,
    };

    // The url and folder are the first two values (both empty with fewer).
    // The settings give each socket its CURVE client part (none: in the clear).
    Query_client(std::vector<std::string> arguments, Settings request_settings, Settings subscriber_settings);
    ~Query_client();

    Query_client(const Query_client&) = delete;
    Query_client& operator=(const Query_client&) = delete;

    void run(const std::set<int>& kinds);

  private:
    using Subscriber =
        ext::zmq::Zmq_server<Message_handle, ext::zmq::Function_message_receiver<Message_handle>,
                             keldo::msg::zmq::Safe_transcoder, ext::zmq::Zmq_composer>;

    // The response of the answer to a request of the type; none without answer.
    template <typename Client>
    std::optional<keldo::pb::controlmessages::v1::ResponseBase> ask(Client& client, int type);
    void store(const std::string& file, const google::protobuf::Message& message);
    // Writes the file and prints "Stored at '…'", or "Not stored at '…': "
    // with the reason.
    void write_file(const std::filesystem::path& path, const std::string& text);
    // Writes the pipeline answer with its secret values masked, once the
    // catalogue describes each of its component types; writes nothing when
    // it never does.
    void store_pipeline(keldo::pb::controlmessages::v1::ResponseBase& pipeline,
                        const std::optional<keldo::pb::controlmessages::v1::ResponseBase>& components);
    // Adds the descriptions of the catalogue events received so far and from
    // now on, until the last one (Done) came or a minute passed.
    void wait_for_catalogue(keldo::pb::controlmessages::v1::ListPipelineComponentsResponseMessage& catalogue);
    void stop_subscriber();
    void write_events();

    std::shared_ptr<Subscriber> subscriber_;
    std::vector<std::string> arguments_;
    std::string url_;
    std::string folder_;
    std::int32_t request_counter_ = 0;
    std::vector<std::thread> subscriber_threads_;
    std::vector<Message_handle> received_;
    std::mutex mutex_;
    std::condition_variable received_one_;
    Settings request_settings_;
};

} // namespace keldo::xtn::query
