// Keeps disks from filling up: when a reported volume has less free space
// than a minimum, removes data under the cleanup paths on that volume, in the
// order of a policy, until the minimum is reached again.
#pragma once

#include "keldo/cmp/builtin/disk_cleaner_policy.h"
#include "keldo/cmp/other_component.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace keldo::cmp::builtin
{

class Disk_cleaner_component : public Other_component
{
  public:
    // The free bytes of the volume that holds a path; a failure throws
    // std::filesystem::filesystem_error.
    using Free_space_query = std::function<std::uint64_t(const std::filesystem::path& path)>;

    explicit Disk_cleaner_component(const Property_id_to_value_map* values = nullptr);
    ~Disk_cleaner_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string cleanup_paths_key;
    static const std::string minimum_disk_space_key;
    static const std::string cleanup_policy_key;

    // Removes data of the cleanup paths on the disk until its free space
    // reaches the minimum or nothing is left to remove.
    void clean_disk(const std::filesystem::path& disk_path);
    // The cleanup paths that lie at or below the disk path.
    const std::vector<std::filesystem::path>& cleanup_paths_on_disk(const std::filesystem::path& disk_path);

    // The volume's free bytes by statvfs by default.
    void set_free_space_query(Free_space_query query) { free_space_ = std::move(query); }

  protected:
    // False, with its Error line, for a policy that is not registered.
    bool initialize(const Component_context& context) override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;

  private:
    std::vector<std::filesystem::path> cleanup_paths_;
    std::uint64_t minimum_disk_space_ = 0;
    Disk_cleaner_policy_factory policy_factory_;
    std::map<std::filesystem::path, std::vector<std::filesystem::path>> cleanup_paths_per_disk_;
    Free_space_query free_space_;
};

} // namespace keldo::cmp::builtin
