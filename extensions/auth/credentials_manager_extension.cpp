#include "credentials_manager_extension.h"

#include "keldo/auth/credentials_file.h"
#include "keldo/auth/credentials_manager.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/po/enable_option.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/replace_file.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

#include <boost/program_options/value_semantic.hpp>

#include <iostream>
#include <vector>

namespace keldo::xtn::auth
{

namespace
{

namespace bpo = boost::program_options;
using keldo::auth::Credentials_manager_record;
using keldo::res::Credentials_manager_change_event;

void log(log::Severity severity, const Message_text& text)
{
    log::log_message(log::Log_record_header(severity),
                     log::join_with_colon("Credentials Manager", text.str()));
}

} // namespace

Credentials_manager_extension::Credentials_manager_extension()
    : factory_(std::make_shared<Credentials_manager_runnable_factory>())
{
    add_capability(cap::names::credentials_manager_subject());
    add_capability(cap::names::application_info());
    add_capability(cap::names::program_options());
    add_capability(cap::names::runnable_factory());
}

Credentials_manager_extension::~Credentials_manager_extension()
{
    observer_.disconnect();
}

void Credentials_manager_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Credentials_manager_extension::name() const
{
    return "keldo::xtn::auth::Credentials_manager_extension";
}

void Credentials_manager_extension::set_settings(const boost::property_tree::ptree&) {}

void Credentials_manager_extension::set_credentials_manager_subject(
    const std::shared_ptr<res::Credentials_manager_subject>& subject)
{
    if (!subject)
        throw Invalid_pointer();
    subject_ = subject;
}

void Credentials_manager_extension::set_application_info(
    const std::shared_ptr<util::app::Application_info>& info)
{
    if (!info)
        throw Invalid_pointer();
    application_info_ = info;
}

bpo::options_description Credentials_manager_extension::options_description()
{
    const auto info = application_info_ ? application_info_ : util::app::Application_info::instance();
    bpo::options_description group("Credentials extension", 80, 40);
    group.add_options()(
        "persist-credentials",
        bpo::value<keldo::po::Enable_option>()->default_value(keldo::po::Enable_option::on, "on"),
        keldo::po::enable_option_description("Persist device credentials").c_str());
    group.add_options()(
        "credentials-file",
        bpo::value<std::string>()->default_value((info->data_directory() / "credentials.json").string()),
        "JSON file to use for device credentials persistence.");
    group.add_options()("add-credentials",
                        bpo::value<std::vector<Credentials_manager_record>>()->multitoken(),
                        "Colon separated URL (optional), username and password to use for devices.");
    group.add_options()("print-credentials", "Print device crendentials.");
    return group;
}

void Credentials_manager_extension::load_file(const std::filesystem::path& file)
{
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    // A write that a kill interrupted leaves its temporary file beside the file.
    keldo::util::remove_replacement_leftovers(file);
    if (error || status.type() == std::filesystem::file_type::not_found)
    {
        log(log::Severity::Warning, format("Credentials JSON file '%s' does not exist.", file.string()));
        file_ = file;
        return;
    }
    if (status.type() != std::filesystem::file_type::regular)
    {
        log(log::Severity::Error, format("Credentials JSON file '%s' is not a regular file.", file.string()));
        return;
    }
    try
    {
        keldo::auth::Unreadable_credentials_entries unreadable;
        {
            auto access = subject_->write(Credentials_manager_change_event::Loaded_from_file);
            unreadable = keldo::auth::read_credentials_file(file, *access, *protector_);
        }
        if (!unreadable.empty())
            log(log::Severity::Warning,
                format("%s credentials of JSON file '%s' cannot be opened with this user's key; they are "
                       "kept as stored.",
                       std::to_string(unreadable.size()), file.string()));
        kept_ = std::move(unreadable);
        file_ = file;
    }
    catch (const std::exception& e)
    {
        log(log::Severity::Error, format("Error reading credentials from JSON file '%s': %s", file.string(),
                                         std::string(e.what())));
    }
}

std::optional<int> Credentials_manager_extension::process(const bpo::variables_map& variables)
{
    if (!subject_)
        subject_ = res::Credentials_manager_subject::instance();
    if (!protector_)
        protector_ = std::make_unique<ext::openssl::crypto::Secret_protector>(
            ext::openssl::crypto::Secret_protector::default_key_file());
    if (variables["persist-credentials"].as<keldo::po::Enable_option>() == keldo::po::Enable_option::on)
        load_file(variables["credentials-file"].as<std::string>());
    if (file_)
        observer_ = subject_->signal().connect(res::Data_origin::Extension,
                                               [this](const Credentials_manager_change_event& event)
                                               { on_credentials_changed(event); });
    if (variables.count("add-credentials"))
    {
        if (file_)
            log(log::Severity::Warning,
                format("Adding credentials after reading from JSON file '%s'.", file_->string()));
        auto access = subject_->write(Credentials_manager_change_event::Added_from_options);
        for (const auto& record : variables["add-credentials"].as<std::vector<Credentials_manager_record>>())
            access->add(record);
    }
    if (variables.count("print-credentials"))
    {
        print_credentials(std::cout);
        return 0;
    }
    return std::nullopt;
}

std::shared_ptr<cap::run::Extension_runnable_factory> Credentials_manager_extension::runnable_factory()
{
    return factory_;
}

void Credentials_manager_extension::on_credentials_changed(Credentials_manager_change_event event)
{
    switch (event)
    {
    case Credentials_manager_change_event::Added_from_options:
    case Credentials_manager_change_event::Added:
    case Credentials_manager_change_event::Updated:
    case Credentials_manager_change_event::Deleted:
        write_file();
        break;
    default:
        break;
    }
}

void Credentials_manager_extension::write_file()
{
    if (!file_)
        return;
    const std::lock_guard<std::mutex> lock(write_mutex_);
    try
    {
        std::string text;
        {
            const auto access = subject_->read();
            text = keldo::auth::credentials_file_text(*access, *protector_, kept_);
        }
        keldo::auth::write_credentials_text(*file_, text);
    }
    catch (const std::exception& e)
    {
        log(log::Severity::Error, format("Error writing credentials to JSON file '%s': %s", file_->string(),
                                         std::string(e.what())));
    }
}

void Credentials_manager_extension::print_credentials(std::ostream& out) const
{
    const auto access = subject_->read();
    const auto& records = access->records();
    if (records.empty())
    {
        out << "No credentials." << std::endl;
        return;
    }
    out << "Credentials (" << records.size() << "):" << std::endl;
    for (const auto& [uuid, record] : records)
    {
        out << std::endl << "  UUID: " << keldo::auth::uuid_text(uuid) << std::endl;
        if (record.url)
            out << "  URL: " << *record.url << std::endl;
        out << "  Username: " << record.username << std::endl;
        out << "  Password: " << cmp::pb::secret_value_mask() << std::endl;
    }
}

} // namespace keldo::xtn::auth

KELDO_EXTENSION(keldo::xtn::auth::Credentials_manager_extension)
