// The node "Data_content_node": lets clients read and replace a few files of
// the service (its configuration, its projection set-up and the files of the
// user-data folder) and announces every change with a DATA_CONTENT_UPDATE
// event.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/lyr/program_option.h"
#include "keldo/pb/controlmessages/v1/DataContent.pb.h"
#include "keldo/util/replace_file.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/signals2/signal.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace keldo::lyr::msg::system_v2::pimpl
{

// Whether a requested user-data path may be served or replaced, and the
// file it names with its links resolved.
struct User_data_path
{
    enum class Verdict
    {
        inside,
        // Not inside the folder after its links are resolved, the folder
        // itself, or a path that cannot be examined.
        outside,
        // A CURVE key or credentials file, or anything in a machine's key folder.
        protected_file
    };

    Verdict verdict = Verdict::outside;
    std::filesystem::path file;
};

// Confines the requested path to the folder: both are resolved with every
// link on the way (keldo::util::resolve_path), so a link inside the folder
// that points out of it is outside, wherever it stands in the path. Names beginning with a dot are allowed.
// The extra protected files (the configured CURVE key file) are compared after resolution.
User_data_path confine_user_data_path(const std::filesystem::path& folder, const std::string& requested,
                                      const std::vector<std::filesystem::path>& protected_files = {});

// A file read whole; empty when it does not exist or is no regular file.
std::string read_file_bytes(const std::filesystem::path& file);

// Replaces the file whole, creating its missing parent folders first: the
// bytes go to a temporary file in the same folder, which is flushed and
// renamed over the target, so that a failed write leaves the old content.
// A link at the target is followed. The writes of one request share its
// deadline (a FIFO whose reader does not read spends it, and the entries
// after it fail at once). False, with the reason, on failure.
bool write_file_bytes(const std::filesystem::path& file, const std::string& bytes,
                      const util::Write_deadline& deadline, std::string* reason = nullptr);

// The commented template of every option of the description, one paragraph
// per option: "#name=default", then the description with each line begun
// by "#  ".
std::string configuration_template(const boost::program_options::options_description& options);

class Data_content_node
{
  public:
    using Event_signal =
        boost::signals2::signal<void(const sys::Message_handle&), keldo::detail::Catching_combiner<void>>;
    using Content_type = pb::controlmessages::v1::DataContentType;

    // Reads "v2-data-content" and joins the bus for GET_DATA_CONTENT and
    // SET_DATA_CONTENT. The template of an absent configuration file lists
    // the options of the description.
    Data_content_node(std::shared_ptr<sys::Service_bus> bus,
                      const boost::program_options::variables_map& variables,
                      const boost::program_options::options_description& options);
    ~Data_content_node();
    Data_content_node(const Data_content_node&) = delete;
    Data_content_node& operator=(const Data_content_node&) = delete;

    // Every successful change, as a message with one event.
    Event_signal& event_signal() { return event_signal_; }
    const sys::Node& node() const { return node_; }
    const std::filesystem::path& data_content_folder() const { return data_content_.value(); }

    // The file of a type that has one (CONFIGURATION, PROJECTION_SETUP).
    std::optional<std::filesystem::path> data_content_path(Content_type type) const;
    // The folder of USER_DATA records.
    static std::filesystem::path user_data_folder();

  private:
    void handle(const sys::Message_ptr& message);
    void get_content(pb::controlmessages::v1::MessageBase& control) const;
    // The types written, for the event.
    std::vector<Content_type> set_content(pb::controlmessages::v1::MessageBase& control) const;
    User_data_path user_data_path(const std::string& requested) const;

    sys::Node node_;
    Program_option<std::filesystem::path> data_content_;
    std::vector<std::filesystem::path> protected_files_;
    const boost::program_options::options_description& options_;
    std::string projection_setup_name_;
    Event_signal event_signal_;
};

} // namespace keldo::lyr::msg::system_v2::pimpl
