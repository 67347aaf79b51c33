// Media Multiplexer: writes the encoded media of up to four input pipes
// (video1, video2, audio, data) into a container file or stream with
// FFmpeg's muxers, without re-encoding. Free-running it writes one file from
// start to stop; with "sync" connected, sync messages switch writing on and
// off and start new files named by their first key frame's time; with a
// Recording Location connected, the recording manager's messages do so and
// the files go into its recording directories. An existing file is never
// overwritten, nor a file that another multiplexer of the process writes:
// each file claims all its names as it opens and takes names of its own
// (the stamp after each stem) where they are taken; a free-running output
// whose format or protocol would write over a file (or writes files that
// cannot be checked) is refused.
#pragma once

#include "keldo/ext/ffmpeg/output_format_context.h"
#include "keldo/ext/ffmpeg/output_targets.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/rec/recording_message.h"
#include "keldo/xtn/cap/cmp/extension_component.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::util::rec
{
class Recording_manager;
}

namespace keldo::xtn::ffmpeg
{

class FFmpeg_muxer_component;

// The multiplexer as a writer of a recording location: the manager's
// recording messages reach the multiplexer through it.
class FFmpeg_muxer_recording_location_writer_node
    : public std::enable_shared_from_this<FFmpeg_muxer_recording_location_writer_node>
{
  public:
    explicit FFmpeg_muxer_recording_location_writer_node(FFmpeg_muxer_component& muxer) : muxer_(muxer) {}

    // Joins the writers of the root; a node not owned by a shared pointer
    // throws std::bad_weak_ptr.
    void register_with(util::rec::Recording_manager& manager, const std::filesystem::path& root);
    void unregister_from(util::rec::Recording_manager& manager, const std::filesystem::path& root);

    void on_recording_message(const std::shared_ptr<util::rec::Recording_message>& message);

  private:
    FFmpeg_muxer_component& muxer_;
    boost::signals2::scoped_connection connection_;
};

// The multiplexer's settings.
struct FFmpeg_muxer_component_properties
{
    std::optional<std::filesystem::path> root_recording_directory;
    std::string output;
    std::string format;
    std::string options;
    bool interleaved = true;
};

class FFmpeg_muxer_component final : public cap::cmp::Extension_component
{
  public:
    static const cmp::Component_info& static_component_info();
    static const std::string& type_id();
    static const std::string& identifier();

    // Stored values are refused (Component_construction_from_properties_not_supported).
    explicit FFmpeg_muxer_component(const cmp::Property_id_to_value_map* values);
    ~FFmpeg_muxer_component() override;

    const cmp::Component_info& get_component_info() const override { return static_component_info(); }

    // The node's reaction to a recording message; excluded from message
    // processing.
    void on_recording_message(util::rec::Recording_message& message);

    // The state bits.
    static constexpr std::uint8_t streams_ready = 1;
    static constexpr std::uint8_t finish_requested = 2;
    static constexpr std::uint8_t open_requested = 4;
    static constexpr std::uint8_t file_open = 8;
    static constexpr std::uint8_t driven = 16;
    static constexpr std::uint8_t paused = 32;

  protected:
    // Chooses the mode from the connections, maps the connected input pipes
    // to streams in the order video1, video2, audio, data, and prepares the
    // output.
    bool initialize(const cmp::Component_context& context) override;
    bool start() override;
    // Finishes an open file.
    bool stop() override;
    // A message of another class than base_type_safe throws keldo::Bad_down_cast.
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    bool write_message(const std::string& pipe, const keldo::pb::container::v1::BaseType& container);
    // The names that the next file wants (address and options changed): in
    // the recording's folder, or stamped in sync mode; false when they
    // cannot be read (logged).
    bool output_file_names(const std::string& stamp, std::string& address,
                           ext::ffmpeg::Option_pairs& options) const;
    // Claims the next file's names (others of their kind when they are
    // taken) and writes its header.
    bool open_file(const keldo::pb::container::v1::BaseType& container);
    // True, with an Error naming the reason, when the output would overwrite
    // a file through its format or protocol (image sequences, segments, tee
    // legs) or writes files that cannot be checked.
    bool refuse_overwriting(const std::string& address, const ext::ffmpeg::Option_pairs& options,
                            ext::ffmpeg::Output_check check) const;
    // Every file of the output (address and options changed) named in the
    // folder; false, with an Error naming the reason, when a name has a
    // folder of its own.
    bool place_in_folder(std::string& address, ext::ffmpeg::Option_pairs& options,
                         const std::filesystem::path& folder) const;
    void finish_file();
    void react_to_sync(const keldo::pb::container::v1::BaseType& container);

    FFmpeg_muxer_component_properties properties_;
    ext::ffmpeg::Output_format_context output_;
    // The names of the open file, held until it is finished.
    std::optional<ext::ffmpeg::Claimed_output> claim_;
    std::uint8_t state_ = 0;
    std::map<std::string, int> pipe_map_;
    unsigned streams_added_ = 0;
    std::shared_ptr<FFmpeg_muxer_recording_location_writer_node> node_;
    std::shared_ptr<util::rec::Recording_manager> manager_;
    std::optional<std::filesystem::path> recording_directory_;
    std::uint64_t recorded_bytes_ = 0;
    // Message processing and the recording manager's messages change the
    // state above one at a time. The component's processing lock cannot
    // serve: stop() runs under it and leaves the manager, whose lock is held
    // while it calls the node.
    std::mutex state_mutex_;
};

} // namespace keldo::xtn::ffmpeg
