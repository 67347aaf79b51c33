// The Code Block extension: the Code Block component, the option naming the
// folders that hold Code Block libraries (the only folders from which they
// load), and the discoverer that offers each library found there as a
// ready-made Code Block.
#pragma once

#include "code_block_library_folders.h"

#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"
#include "keldo/util/folder_identity.h"
#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"
#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/extension.h"

#include <boost/filesystem/path.hpp>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace keldo::xtn::code
{

using Search_paths = std::vector<boost::filesystem::path>;

class Code_block_discoverer final : public res::Discoverer
{
  public:
    explicit Code_block_discoverer(Search_paths paths) : paths_(std::move(paths)), folders_(to_std(paths_)) {}
    std::string name() const override;
    void discover(const Collector& collector) override;
    void rediscover(const Device_message&, const Collector&) override {}

  private:
    // Folders already walked in this discovery (by identity) are not
    // walked again, so that links leading back into a folder end there.
    std::size_t discover_path(const boost::filesystem::path& path, const Collector& collector,
                              std::set<util::Folder_identity>& visited);
    bool discover_library_file(const boost::filesystem::path& path, const Collector& collector);
    static std::vector<std::filesystem::path> to_std(const Search_paths& paths);

    Search_paths paths_;
    Code_block_library_folders folders_;
};

class Code_block_discoverer_factory final : public res::Discoverer_factory
{
  public:
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;
    void set_paths(Search_paths paths) { paths_ = std::move(paths); }

  private:
    Search_paths paths_;
};

class Code_block_component_factory final : public cap::cmp::Extension_component_factory
{
  public:
    // Components made before folders are set load no library.
    explicit Code_block_component_factory(std::shared_ptr<const Code_block_library_folders> folders =
                                              std::make_shared<Code_block_library_folders>())
        : folders_(std::move(folders))
    {
    }
    std::vector<cmp::Component_info> component_infos() override;
    std::shared_ptr<cmp::Component> create_component(const std::string& type_id,
                                                     const cmp::Property_id_to_value_map* values) override;
    void set_folders(std::shared_ptr<const Code_block_library_folders> folders)
    {
        folders_ = std::move(folders);
    }

  private:
    std::shared_ptr<const Code_block_library_folders> folders_;
};

class Code_block_extension final : public Extension,
                                   public cap::po::Extension_with_program_options,
                                   public cap::disco::Extension_with_discoverer_factory,
                                   public cap::cmp::Extension_with_component_factory
{
  public:
    Code_block_extension();
    ~Code_block_extension() override;

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    void set_settings(const boost::property_tree::ptree& settings) override;

    boost::program_options::options_description options_description() override;
    std::optional<int> process(const boost::program_options::variables_map& variables) override;
    std::shared_ptr<res::Discoverer_factory> discoverer_factory() override;
    std::shared_ptr<cap::cmp::Extension_component_factory> component_factory() override;

  private:
    std::shared_ptr<Code_block_discoverer_factory> discoverers_;
    std::shared_ptr<Code_block_component_factory> components_;
};

} // namespace keldo::xtn::code
