// The Image Writer: stores the buffer of every data item of its input
// messages as a file of its own in the current Recording Directory of its
// Recording Location, beside a meta file of the items' coordinates.
#pragma once

#include "meta_file_writer.h"

#include "keldo/cmp/component.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/util/rec/recording_file_claim.h"
#include "keldo/util/rec/recording_message.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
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

namespace keldo::xtn::diskio
{

// The image writer's place among the writers of a root: it receives the
// recording manager's commands for the root and hands them to its writer.
template <typename Writer>
class Diskio_recording_location_writer_node
    : public std::enable_shared_from_this<Diskio_recording_location_writer_node<Writer>>
{
  public:
    explicit Diskio_recording_location_writer_node(Writer& writer) : writer_(&writer) {}

    // A node that is not owned by a shared pointer throws std::bad_weak_ptr.
    void connect(util::rec::Recording_manager& manager, const std::filesystem::path& root);
    void on_recording_message(const std::shared_ptr<util::rec::Recording_message>& message)
    {
        writer_->on_recording_message(*message);
    }

  private:
    Writer* writer_;
    boost::signals2::scoped_connection connection_;
};

class Diskio_image_writer : public cmp::Component
{
  public:
    static const cmp::Component_info& static_component_info();
    static const std::string& type_name();

    explicit Diskio_image_writer(const cmp::Property_id_to_value_map* values);
    ~Diskio_image_writer() override;

    const cmp::Component_info& get_component_info() const override { return static_component_info(); }

    // The recording manager's command, on the manager's thread.
    void on_recording_message(util::rec::Recording_message& message);

    // The file of item i of the message as the n-th item since the last
    // directory change; empty when the item gets none.
    std::filesystem::path data_file_path(const pb::container::v1::BaseType& message, int i, std::uint64_t n);

  protected:
    bool initialize(const cmp::Component_context& context) override;
    bool start() override;
    bool stop() override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    using Node = Diskio_recording_location_writer_node<Diskio_image_writer>;

    void write_message(const pb::container::v1::BaseType& message);
    const std::string& suffix(const pb::container::v1::data::Data& item);
    void notify_observers();

    cmp::prop::Directory_property_definition_record root_;
    std::shared_ptr<Node> node_;
    std::shared_ptr<util::rec::Recording_manager> manager_;
    std::optional<std::filesystem::path> joined_root_;
    // Guards what a directory change touches. Taken by the manager's thread
    // instead of the processing lock, which a stopping host holds while it
    // releases the root in the manager.
    std::mutex directory_mutex_;
    std::optional<std::filesystem::path> current_directory_;
    std::map<std::string, std::string> suffixes_;
    std::uint64_t item_counter_ = 0;
    // Where the writer stands among the names it may take: a writer that had
    // to take names of its own keeps them, in every directory.
    util::rec::Name_choice names_;
    std::atomic<std::uint64_t> byte_count_{0};
    Meta_file_writer meta_file_;
};

} // namespace keldo::xtn::diskio
