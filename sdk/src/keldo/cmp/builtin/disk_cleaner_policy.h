// Which data the disk cleaner removes first: a policy chooses among the
// direct sub-directories of the cleanup paths and removes them one at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::builtin
{

class Disk_cleaner_policy
{
  public:
    explicit Disk_cleaner_policy(std::vector<std::filesystem::path> cleanup_paths)
        : cleanup_paths_(std::move(cleanup_paths))
    {
    }
    virtual ~Disk_cleaner_policy() = default;

    // True when there is at least one directory to remove.
    virtual bool find_candidates() = 0;
    // Removes the next candidate; false when nothing was removed, which ends the cleaning.
    virtual bool remove_next() = 0;

  protected:
    const std::vector<std::filesystem::path>& cleanup_paths() const { return cleanup_paths_; }

  private:
    std::vector<std::filesystem::path> cleanup_paths_;
};

using Disk_cleaner_policy_factory = std::function<std::shared_ptr<Disk_cleaner_policy>(
    const std::vector<std::filesystem::path>& cleanup_paths)>;

// Removes the directory with the oldest last write time first. A cleanup path
// that cannot be listed, and a directory whose time cannot be read, are
// logged and left out; a directory that cannot be removed is logged and
// skipped for the next. Neither a cleanup path nor a directory that holds one
// is ever a candidate, and a directory that holds what recording uses (a
// location's root, the directory being recorded into) is never removed.
// Every removal is logged at Info.
class Earliest_modification_date_policy : public Disk_cleaner_policy
{
  public:
    using Disk_cleaner_policy::Disk_cleaner_policy;

    bool find_candidates() override;
    bool remove_next() override;

    // The registry key and the value of the cleanup policy property.
    static const std::string type_name;
    static const std::string description;

  private:
    std::vector<std::filesystem::path> collect_directories() const;

    std::vector<std::filesystem::path> candidates_;
};

// The policies by type name; built once.
const std::map<std::string, Disk_cleaner_policy_factory>& disk_cleaner_policies();

} // namespace keldo::cmp::builtin
