/*
 * Turns the data items of incoming messages into numbered files, steered by commands from a
 * recording manager. initialize finds the one connected recording location, start attaches a node
 * to the manager for its root, and from then on two paths meet: the manager's commands set or
 * clear the current directory, and messages are written only while there is one. Both paths hold
 * directory_mutex_ when they touch the directory, the item counter or the meta file. stop leaves
 * the manager first and clears that state afterwards.
 */
#include "diskio_image_writer.h"

#include "diskio_extension.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/diskio/recording_location_properties.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/pb/container/codec_name_tables.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/sch/pipe_connection_check.h"
#include "keldo/util/rec/recording_file_claim.h"
#include "keldo/util/rec/recording_manager.h"
#include "keldo/util/safe_name_part.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iostream>

namespace keldo::xtn::diskio
{
namespace fs = std::filesystem;
using keldo::pb::container::v1::BaseType;
using keldo::pb::container::v1::data::Data;
using keldo::pb::container::v1::data::MediaCodecProperties;
using keldo::pb::container::v1::data::VideoCodecProperties;
using util::rec::Recording_message;

namespace
{
// What observers of the image writer hear when the recording state changes.
constexpr auto recording_changed = static_cast<cmp::Component_change_event>(4);

// "_<source id>" and "_strm[<indices>]" as far as the message and item have them.
std::string name_parts(const BaseType& message, const Data& item)
{
    // Each part goes through safe_name_part on its own, and the separators are added afterwards.
    // For source id "cam" and indices "0" and "1", if that call leaves them as they are, the
    // result is "_cam_strm[0-1]"; with neither, it is empty.
    std::string text;
    if (message.has_sourceid())
        text += "_" + util::safe_name_part(message.sourceid());
    if (item.streamindices_size() > 0)
    {
        std::string indices;
        for (int i = 0; i < item.streamindices_size(); ++i)
        {
            if (i > 0)
                indices += "-";
            indices += util::safe_name_part(item.streamindices(i));
        }
        text += "_strm[" + indices + "]";
    }
    return text;
}

// As much of the bytes as the file takes.
void write_bytes(int descriptor, const std::string& bytes)
{
    // One write may take only part of the bytes, so the loop goes on from the offset reached: of
    // 10 bytes with 6 taken, the next call offers 4. An empty text makes no call.
    for (std::size_t written = 0; written < bytes.size();)
    {
        const ssize_t n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

void announce(const char* text)
{
    KELDO_LOG_STREAM(Info) << text << std::endl;
}
} // namespace

template <typename Writer>
void Diskio_recording_location_writer_node<Writer>::connect(util::rec::Recording_manager& manager,
                                                            const fs::path& root)
{
    // The manager is handed the callback, so it holds the node weakly: a strong pointer would keep
    // the node, and with it the connection, alive after the writer has dropped it.
    const std::weak_ptr<Diskio_recording_location_writer_node> self = this->shared_from_this();
    connection_ = manager.attach_writer(root,
                                        [self](const std::shared_ptr<Recording_message>& message)
                                        {
                                            if (const auto node = self.lock())
                                                node->on_recording_message(message);
                                        });
}

const std::string& Diskio_image_writer::type_name()
{
    static const std::string name = "keldo::xtn::diskio::Diskio_image_writer";
    return name;
}

const cmp::Component_info& Diskio_image_writer::static_component_info()
{
    static const cmp::Component_info info(
        type_name(),
        {{"input", cmp::Component_pipe(cmp::Message_type_set({cmp::message_type::base_type_safe()}), "Input",
                                       "Input.")}},
        {{"recording_location_output",
          cmp::Component_pipe(cmp::Message_type_set({"recording_location_write"}), "Recording Location",
                              "Connect to the recording location to write to.")}},
        cmp::message_processing_policy::Exclusive, "Image Writer", "The Image Writer component...", {},
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
        R"(<rect x="3" y="4" width="18" height="14" rx="1" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
        R"(<path d="M5 16l4-5 3 3 3-4 4 6z" fill="#3c6e9f"/><circle cx="8" cy="8" r="1.5" fill="#d2691e"/>)"
        R"(<path d="M12 19v3M10 20.5l2 1.5 2-1.5" fill="none" stroke="#d2691e" stroke-width="1.5"/></svg>)");
    return info;
}

Diskio_image_writer::Diskio_image_writer(const cmp::Property_id_to_value_map* values)
    : Component(values), root_(cmp::plg::diskio::root_directory_property_definition())
{
}

Diskio_image_writer::~Diskio_image_writer()
{
    node_.reset();
}

bool Diskio_image_writer::initialize(const cmp::Component_context& context)
{
    const std::string log_name = label().str();
    const auto connections = sch::connection_information(context, log_name, true);
    if (!connections)
        return false;
    const auto connected = sch::check_output_pipe_connections(
        *connections, instance_id(), get_component_info(), "recording_location_output", {0, 1},
        std::set<std::string>{cmp::plg::diskio::recording_location_type_name()}, log_name);
    // Exactly one recording location has to be connected, since the writer joins a single root;
    // the test also makes front() below valid.
    if (!connected || connected->size() != 1)
        return false;
    root_.read_value(connected->front()->properties());
    return true;
}

bool Diskio_image_writer::start()
{
    const fs::path root = root_.value().value().path;
    auto node = std::make_shared<Node>(*this);
    auto manager = recording_manager_instance();
    node->connect(*manager, root);
    // Members are set only after connect has returned, so a connect that throws leaves them as
    // they were.
    node_ = std::move(node);
    manager_ = std::move(manager);
    joined_root_ = root;
    return true;
}

bool Diskio_image_writer::stop()
{
    // The root that start joined, whatever the root record says by now.
    const fs::path root = joined_root_ ? *joined_root_ : root_.value().value().path;
    // The manager that start used, even if the module's slot has been given another one since.
    const auto manager = manager_ ? manager_ : recording_manager_instance();
    manager->release_location(root);
    node_.reset();
    manager_.reset();
    joined_root_.reset();
    // Taken only after the root is released: the manager's thread may be waiting for this mutex in
    // on_recording_message, and a stop that held it across release_location could block both.
    const std::lock_guard<std::mutex> lock(directory_mutex_);
    meta_file_.close();
    current_directory_.reset();
    return true;
}

bool Diskio_image_writer::process_message_exclusive(const std::string&, const Input_message& message,
                                                    const cmp::Delivery_record&)
{
    const auto base_type = cmp::message_cast<cmp::msg::Base_type_safe_message>(message);
    const std::lock_guard<std::mutex> lock(directory_mutex_);
    write_message(*base_type->get_base_type_safe()->read());
    return true;
}

void Diskio_image_writer::write_message(const BaseType& message)
{
    // What a second writer's names carry: the time of its first message.
    std::string stamp;
    for (int i = 0; i < message.data_size(); ++i)
    {
        // The counter moves on for an item without a data id too. Of three items right after a
        // directory change, the second without an id, the files are numbered 0001 and 0003.
        const std::uint64_t c = item_counter_++;
        const fs::path path = data_file_path(message, i, c + 1);
        if (path.empty())
            continue;
        const Data& item = message.data(i);
        if (stamp.empty())
            stamp = util::rec::name_stamp(message);
        // Remembered before the meta file opens, as that may already move names_ to another
        // candidate. The message below is thus logged at the change and not again for later files
        // that keep the candidate.
        const unsigned candidate = names_.candidate;
        if (c == 0)
        {
            std::string meta_name = "meta" + name_parts(message, item) + ".json";
            meta_file_.close();
            meta_file_.open(*current_directory_ / meta_name, stamp, names_);
        }
        // Only a file that the writer creates: another writer's file of the
        // name, or a FIFO or device placed there, is passed over for a name
        // of the writer's own.
        auto created = util::rec::create_recording_file(path, stamp, names_);
        auto* file = std::get_if<util::rec::Created_file>(&created);
        if (file && names_.candidate != candidate)
            KELDO_LOG(Info, format("Files of '%s' exist: writing '%s'.", path.string(), file->path.string()));
        // The entry carries the stem of the file really created, so that the two can be matched.
        // For "0001_cam.dat" that is "0001_cam".
        meta_file_.add_entry((file ? file->path : path).stem().string(), item, message);
        if (file)
            write_bytes(file->file.descriptor(), item.buffer());
        byte_count_ += item.buffer().size();
    }
}

fs::path Diskio_image_writer::data_file_path(const BaseType& message, int i, std::uint64_t n)
{
    // Takes no lock itself: the caller has to hold directory_mutex_, as write_message does.
    // Without a current directory the path is empty, and this test is also what lets write_message
    // dereference current_directory_ for the meta file.
    if (i < 0 || i >= message.data_size() || !message.data(i).has_dataid() || !current_directory_)
        return {};
    const Data& item = message.data(i);
    char number[32];
    // At least four digits, and more when needed: 7 gives "0007", 12345 stays "12345". The buffer
    // has room for the 20 digits of the largest value.
    std::snprintf(number, sizeof number, "%04llu", static_cast<unsigned long long>(n));
    return *current_directory_ / (number + name_parts(message, item) + suffix(item));
}

const std::string& Diskio_image_writer::suffix(const Data& item)
{
    // The first item of a data id settles its suffix, and later items of that id take it from the
    // map. References into a std::map stay valid when entries are added, so the returned one
    // outlives later insertions.
    const auto known = suffixes_.find(item.dataid());
    if (known != suffixes_.end())
        return known->second;

    std::string text = ".dat";
    if (item.has_metadata() && item.metadata().has_codec() && item.metadata().codec().has_mediacodec() &&
        item.metadata().codec().has_properties() &&
        item.metadata().codec().properties().HasExtension(MediaCodecProperties::MediaProperties))
    {
        const MediaCodecProperties& media =
            item.metadata().codec().properties().GetExtension(MediaCodecProperties::MediaProperties);
        if (media.has_codecid())
        {
            std::string pixel_format;
            if (media.HasExtension(VideoCodecProperties::VideoProperties))
            {
                const VideoCodecProperties& video = media.GetExtension(VideoCodecProperties::VideoProperties);
                // The pixel format comes before the dot and keeps its case, while the codec name
                // is lowered: names "FMT" and "RAW" from the two tables would give "_FMT.raw".
                if (video.has_pixelformat() && video.pixelformat() != VideoCodecProperties::PIX_FMT_NONE)
                    pixel_format = "_" + pb::container::pixel_format_name_table().name(video.pixelformat());
            }
            std::string codec = pb::container::media_codec_name_table().name(media.codecid());
            for (char& c : codec)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            text = pixel_format + "." + codec;
        }
    }
    return suffixes_.emplace(item.dataid(), std::move(text)).first->second;
}

void Diskio_image_writer::notify_observers()
{
    processing_subject().subject_signal()(recording_changed);
}

void Diskio_image_writer::on_recording_message(Recording_message& message)
{
    switch (message.type)
    {
    case Recording_message::Directory_created:
    {
        announce("set_recording_directory");
        const std::lock_guard<std::mutex> lock(directory_mutex_);
        // Closed first, so the old directory's meta file is complete before anything goes to the
        // new one.
        meta_file_.close();
        current_directory_ = message.path;
        item_counter_ = 0;
        byte_count_ = 0;
        break;
    }
    case Recording_message::Start:
        announce("start_recording");
        notify_observers();
        break;
    case Recording_message::Directory_change_starts:
        announce("buffer_recording");
        notify_observers();
        break;
    case Recording_message::Directory_change_done:
        announce("passthrough_recording");
        notify_observers();
        break;
    case Recording_message::Size_query:
        // byte_count_ is atomic, so the answer needs no lock and does not wait for a message being
        // written. It is appended, which leaves room for the sizes of other writers.
        message.rule_info.sizes.push_back(byte_count_);
        break;
    case Recording_message::Pause:
        announce("pause_recording");
        notify_observers();
        break;
    case Recording_message::Stop:
    {
        announce("stop_recording");
        {
            // The inner block frees the mutex before observers are notified, so an observer that
            // leads back into the writer does not block on it.
            const std::lock_guard<std::mutex> lock(directory_mutex_);
            meta_file_.close();
            current_directory_.reset();
        }
        notify_observers();
        break;
    }
    default:
        break;
    }
}

// connect is defined in this source file and not in the header, so this instantiation is what
// other translation units link against.
template class Diskio_recording_location_writer_node<Diskio_image_writer>;

} // namespace keldo::xtn::diskio
