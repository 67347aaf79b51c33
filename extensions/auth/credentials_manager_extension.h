// The credentials extension: fills the process's credentials store from the
// command line and from the credentials file, rewrites that file after every
// later change of the store, prints the store on request, and offers the RPC
// runnable through which clients manage it.
#pragma once

#include "credentials_manager_runnable.h"

#include "keldo/auth/credentials_file.h"
#include "keldo/ext/openssl/crypto/secret_protector.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/run/extension_runnable.h"
#include "keldo/xtn/cap/st/app/extension_with_application_info.h"
#include "keldo/xtn/cap/st/auth/extension_with_credentials_manager_subject.h"
#include "keldo/xtn/extension.h"

#include <boost/signals2/connection.hpp>

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>

namespace keldo::xtn::auth
{

class Credentials_manager_extension final : public Extension,
                                            public cap::st::auth::Extension_with_credentials_manager_subject,
                                            public cap::st::app::Extension_with_application_info,
                                            public cap::po::Extension_with_program_options,
                                            public cap::run::Extension_with_runnable_factory
{
  public:
    Credentials_manager_extension();
    ~Credentials_manager_extension() override;

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    void set_settings(const boost::property_tree::ptree& settings) override;

    void set_credentials_manager_subject(
        const std::shared_ptr<res::Credentials_manager_subject>& subject) override;
    void set_application_info(const std::shared_ptr<util::app::Application_info>& info) override;

    boost::program_options::options_description options_description() override;
    std::optional<int> process(const boost::program_options::variables_map& variables) override;

    std::shared_ptr<cap::run::Extension_runnable_factory> runnable_factory() override;

    // Rewrites the file for every change but the loading of the file itself.
    void on_credentials_changed(res::Credentials_manager_change_event event);
    // The store with every password masked.
    void print_credentials(std::ostream& out) const;

  private:
    void load_file(const std::filesystem::path& file);
    void write_file();

    std::shared_ptr<res::Credentials_manager_subject> subject_;
    std::shared_ptr<util::app::Application_info> application_info_;
    std::optional<std::filesystem::path> file_;
    std::unique_ptr<ext::openssl::crypto::Secret_protector> protector_;
    // Entries of the file that this key cannot open: written back as they
    // were read, so that another user's or key's credentials are not lost.
    keldo::auth::Unreadable_credentials_entries kept_;
    // One write at a time: each writes the store as it is when it runs, so the
    // last write carries the newest state.
    std::mutex write_mutex_;
    boost::signals2::scoped_connection observer_;
    std::shared_ptr<Credentials_manager_runnable_factory> factory_;
};

} // namespace keldo::xtn::auth
