// The Batch extension and its runnable factory. Command-line modes:
//   keldo_system_service --batch-run --batch-src-folder SRC --batch-dst-folder DST
//       --batch-pipeline-file template.kdp [--batch-server tcp://host:port] [--batch-queue]
//   keldo_system_service --batch-list-files --batch-src-folder SRC
#include "batch_extension.h"

#include "batch_job.h"
#include "batch_job_procedure.h"
#include "batch_runnable.h"
#include "batch_server_link.h"

#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/lyr/msg/system_v2/control_security.h"
#include "keldo/util/quoted_path.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/weak_slot.h"
#include "keldo/xtn/capability_names.h"

#include <boost/program_options/value_semantic.hpp>

#include <iostream>

namespace keldo::xtn::batch
{

namespace po = boost::program_options;
namespace fs = std::filesystem;

namespace
{

bool switch_set(const po::variables_map& variables, const char* key)
{
    return variables.count(key) != 0 && variables[key].as<bool>();
}

std::optional<std::string> text_option(const po::variables_map& variables, const char* key)
{
    if (variables.count(key) == 0)
        return std::nullopt;
    return variables[key].as<std::string>();
}

// The path of the option when something exists there.
std::optional<fs::path> existing_path(const po::variables_map& variables, const char* key)
{
    const auto text = text_option(variables, key);
    if (!text)
        return std::nullopt;
    const fs::path path(*text);
    std::error_code error;
    const auto status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found)
        return std::nullopt;
    if (error)
        throw fs::filesystem_error("status", path, error);
    return path;
}

void fill_batch_job_from_options(Batch_job& job, const po::variables_map& variables)
{
    if (const auto text = text_option(variables, "batch-pipeline-file"))
        job.pipeline_file = fs::path(*text);
    job.source = existing_path(variables, "batch-src-folder");
    job.destination = existing_path(variables, "batch-dst-folder");
    if (const auto text = text_option(variables, "batch-filename"))
        job.filename = fs::path(*text);
    if (const auto server = text_option(variables, "batch-server"))
    {
        job.server = *server;
        job.events_endpoint = events_endpoint_of(*server);
    }
}

// A command-line mode is a client of a service outside this process: it
// takes the control security from its own options, as the service it talks
// to was started with them. Empty when that worked, else the exit code.
std::optional<int> record_command_line_security(const po::variables_map& variables)
{
    try
    {
        const auto info = util::app::Application_info::instance();
        lyr::msg::system_v2::record_control_security_for_option(
            lyr::msg::system_v2::curve_option_value(variables),
            info ? info->user_data_directory() : fs::path(), util::app::this_machine_identifier());
        return std::nullopt;
    }
    catch (const lyr::msg::system_v2::Security_start_failure& failure)
    {
        std::cout << failure.text() << std::flush;
        return 1;
    }
}

// Where the application info lives for the process; nothing reads it back.
util::Weak_slot<util::app::Application_info>& application_info_holder()
{
    static util::Weak_slot<util::app::Application_info> holder;
    return holder;
}

} // namespace

std::shared_ptr<cap::run::Extension_runnable> Batch_runnable_factory::create(std::uint32_t)
{
    return std::make_shared<Batch_runnable>(server_endpoint_);
}

void Batch_runnable_factory::configure(const po::variables_map& variables)
{
    if (variables.count("v2-ser-net-url") == 0)
        return;
    auto option = lyr::msg::system_v2::ser_net_url_option();
    option.read(variables);
    std::string endpoint = option.value().value().text();
    if (const auto star = endpoint.find('*'); star != std::string::npos)
        endpoint.replace(star, 1, "localhost");
    server_endpoint_ = endpoint;
}

Batch_extension::Batch_extension() : factory_(std::make_shared<Batch_runnable_factory>())
{
    add_capability(cap::names::application_info());
    add_capability(cap::names::program_options());
    add_capability(cap::names::runnable_factory());
}

void Batch_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Batch_extension::name() const
{
    return "keldo::xtn::batch::Batch_extension";
}

void Batch_extension::set_settings(const boost::property_tree::ptree&) {}

void Batch_extension::set_application_info(const std::shared_ptr<util::app::Application_info>& info)
{
    if (!info)
        throw Invalid_pointer();
    application_info_holder().set(info);
}

po::options_description Batch_extension::options_description()
{
    po::options_description group("Batch extension", 80, 40);
    group.add_options()("batch-src-folder", po::value<std::string>(),
                        "The folder containing the 'input' data.");
    group.add_options()("batch-dst-folder", po::value<std::string>(),
                        "The folder that should contain the 'output' data.");
    group.add_options()("batch-filename", po::value<std::string>(),
                        "The file that should be processed (optional).");
    group.add_options()("batch-pipeline-file", po::value<std::string>(),
                        "The pipeline that describes the batching proces.");
    group.add_options()("batch-run", po::bool_switch(), "Run the batch processer.");
    group.add_options()("batch-list-files", po::bool_switch(),
                        "Lists files to be processed in a source folder.");
    group.add_options()("batch-server", po::value<std::string>()->default_value("tcp://localhost:12345"),
                        "The control endpoint of the server to execute the pipeline. The server should be "
                        "able to access the --batch-src folder.");
    group.add_options()("batch-queue", po::bool_switch(), "Queues the batch job on server.");
    return group;
}

// Unlike a plain success whatever happened, a job that ended in error and a
// queueing that the service did not take end the program with 1.
std::optional<int> Batch_extension::process(const po::variables_map& variables)
{
    if (switch_set(variables, "batch-run"))
    {
        Batch_job job(single_source_type());
        fill_batch_job_from_options(job, variables);
        if (const auto failed = record_command_line_security(variables))
            return failed;
        if (switch_set(variables, "batch-queue"))
            return queue_batch_job(job) ? 0 : 1;
        job.pipeline = load_pipeline_file(job.pipeline_file);
        Batch_server_link link;
        run_batch_job(link, job);
        return job.status == Batch_job_status::error ? 1 : 0;
    }
    if (switch_set(variables, "batch-list-files"))
    {
        Batch_job job(single_source_type());
        fill_batch_job_from_options(job, variables);
        list_source_files(job);
        for (const auto& file : job.files)
            std::cout << util::quoted_path(file) << "\n";
        std::cout << std::endl;
        return 0;
    }
    factory_->configure(variables);
    return std::nullopt;
}

std::shared_ptr<cap::run::Extension_runnable_factory> Batch_extension::runnable_factory()
{
    return factory_;
}

} // namespace keldo::xtn::batch
