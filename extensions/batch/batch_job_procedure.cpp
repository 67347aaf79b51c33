#include "batch_job_procedure.h"

#include "batch_pipeline_template.h"

#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/log/logger.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/math/special_functions/round.hpp>

#include <chrono>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace keldo::xtn::batch
{

namespace fs = std::filesystem;
namespace pbc = keldo::pb::controlmessages::v1;

namespace
{

// Calls the function with every regular file ending in ".idx" below the
// folder, in the directory iterator's order.
template <typename Function> void walk_index_files(const fs::path& folder, Function function)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return;
    try
    {
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
            if (it->is_regular_file() && it->path().extension() == ".idx")
                function(it->path());
    }
    catch (const fs::filesystem_error& e)
    {
        throw fs::filesystem_error("filesystem::recursive_directory_iterator directory error", e.path1(),
                                   e.code());
    }
}

void pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

class Procedure
{
  public:
    Procedure(Batch_server_link& link, Batch_job& job, const Job_publisher& publish)
        : link_(link), job_(job), publish_(publish)
    {
    }

    void run()
    {
        link_.counter = 0;
        Component_map map;
        if (job_.source)
        {
            const std::string stem =
                job_.filename ? job_.filename->filename().stem().string() : std::string();
            walk_index_files(*job_.source,
                             [&](const fs::path& file)
                             {
                                 if (!job_.filename || file.stem().string() == stem)
                                     job_.files.insert(file);
                             });
        }
        if (job_.files.empty())
            return fail("No files found!");
        job_.status = Batch_job_status::processing;
        job_.progress = boost::rational<std::int32_t>(0, checked_count());
        published();

        if (job_.pipeline)
        {
            map = component_map(*job_.pipeline);
            std::string text = "\n  ******************** \n";
            for (const auto& [type, names] : map)
            {
                text += type + ": \n";
                for (const auto& name : names)
                    text += "  " + name + ": \n";
            }
            KELDO_LOG(Debug, batch_log_text(text));
        }
        if (!is_batch_pipeline(map))
            return fail("Bad pipeline detected, must include system events, file reader and file writer or "
                        "recording location.");
        KELDO_LOG(Debug, batch_log_text("Good pipeline detected."));
        link_.record_from_start = records_from_start(*job_.pipeline);
        const fs::path workdir = working_directory(job_);
        KELDO_LOG(Debug, format("%s: %s %s", single_source_type(), "Working directory:", workdir.string()));
        KELDO_LOG(Debug, batch_log_text("\n" + batch_info_text(job_) + "\n"));

        KELDO_LOG(Debug, batch_log_text("Checking network... "));
        if (!job_.server || !job_.events_endpoint)
            return fail("no batch-server configured ");
        if (!ping())
            return fail("PING [FAILED]");
        KELDO_LOG(Debug, batch_log_text("PING [OKE]"));
        KELDO_LOG(Debug, batch_log_text("event listener..."));
        start_link();

        std::error_code error;
        if (!fs::exists(workdir, error) && (!fs::create_directories(workdir, error) || error))
        {
            fail(format("%s: %s %s\n%s", single_source_type(), "Could not create workdir:", workdir.string(),
                        error.message())
                     .str(),
                 true);
            return stop_link();
        }

        const auto count = static_cast<std::int32_t>(job_.files.size());
        for (const auto& file : job_.files)
        {
            if (!process_file(map, file, workdir, count))
                break;
        }

        error.clear();
        fs::remove_all(workdir, error);
        if (error)
            fail(format("%s: %s\n%s", single_source_type(),
                        "Could not cleanup working directory: ", error.message())
                     .str(),
                 true);
        stop_link();
    }

  private:
    // Logs the text with the prefix at Error and stores it as the job's error.
    void fail(const std::string& text, bool prefixed = false)
    {
        const std::string line = prefixed ? text : batch_log_text(text);
        KELDO_LOG(Error, line);
        job_.status = Batch_job_status::error;
        job_.error = line;
        published();
    }

    void published()
    {
        if (publish_)
            publish_(job_);
    }

    std::int32_t checked_count() const
    {
        if (job_.files.size() > static_cast<std::size_t>(INT32_MAX))
            throw boost::bad_rational("bad rational: too many files");
        return static_cast<std::int32_t>(job_.files.size());
    }

    bool ping()
    {
        try
        {
            link_.client =
                std::make_shared<Control_client>(ZMQ_REQ, *job_.server, 10000, 250, Control_client::Hook{},
                                                 Control_client::Hook{}, ext::zmq::control_client_settings());
        }
        catch (const std::exception& e)
        {
            log::log_exception(log::Severity::Warning, e);
            return false;
        }
        if (send_simple_request(link_, *link_.client, pbc::PING))
            return true;
        link_.client.reset();
        return false;
    }

    void start_link()
    {
        auto client = link_.client;
        Batch_server_link* link = &link_;
        const Atomic_job_status* status = &job_.status;
        link_.listener = std::make_shared<Event_listener>(
            ZMQ_SUB, *job_.events_endpoint,
            std::make_shared<Event_receiver>([link, client, status](msg::zmq::Message_handle message)
                                             { on_service_events(*link, *client, *status, message); }),
            1000, ext::zmq::control_client_settings(), -1, std::make_shared<ext::zmq::Zmq_composer>());
        pause(1000);
        link_.listener_thread = std::thread([listener = link_.listener] { listener->run(); });
        pause(1000);
        link_.running = true;
        link_.watchdog_thread =
            std::thread([link, client, status] { run_watchdog(link->running, *link, *client, *status); });
    }

    void stop_link()
    {
        link_.running = false;
        link_.wake_watchdog();
        if (job_.status != Batch_job_status::error)
            job_.status = Batch_job_status::done;
        published();
        pause(2000);
        if (link_.listener)
            link_.listener->stop();
        if (link_.listener_thread.joinable())
            link_.listener_thread.join();
        if (link_.watchdog_thread.joinable())
            link_.watchdog_thread.join();
    }

    // False ends the loop over the files.
    bool process_file(const Component_map& map, const fs::path& file, const fs::path& workdir,
                      std::int32_t count)
    {
        link_.begin_recording();
        const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
        link_.last_update =
            (boost::posix_time::microsec_clock::universal_time() - epoch).total_microseconds();
        KELDO_LOG(Info, format("%s: %s %s", single_source_type(), "Processing file:", file.string()));
        rewrite_for_recording(job_, map, *job_.pipeline, file);
        KELDO_LOG(Info, batch_log_text("send pipline file: "));

        auto message = std::make_shared<pbc::MessageBase>();
        message->mutable_request()->set_id(++link_.counter);
        message->mutable_request()->set_type(pbc::SET_PIPELINE);
        message->mutable_request()
            ->MutableExtension(pbc::SetPipelineRequestMessage::SetPipelineRequest)
            ->mutable_pipeline()
            ->CopyFrom(*job_.pipeline);
        const auto reply = link_.client->send_request(
            std::make_shared<Reader_writer_safe<pbc::MessageBase>>(std::move(message)),
            link_.client->reply_timeout_ms());
        if (!has_response(reply))
        {
            fail("SET PIPELINE [FAILED]");
            return false;
        }
        KELDO_LOG(Info, batch_log_text("SET PIPELINE [OKE]"));
        KELDO_LOG(Info, batch_log_text("Waiting... \n"));
        link_.wait_for_end();
        if (job_.status == Batch_job_status::cancel)
            return false;

        collect_results(file, workdir);

        job_.progress += boost::rational<std::int32_t>(1, count);
        const double share = static_cast<double>(job_.progress.numerator()) /
                             static_cast<double>(job_.progress.denominator()) * 100.0;
        KELDO_LOG(Info, format("%s: %s %s%%", single_source_type(),
                               "Progress:", std::to_string(boost::math::lround(share))));
        published();
        return true;
    }

    // The writers record into a recording folder of their own below the
    // working folder, so every regular file below it is a result.
    void collect_results(const fs::path& file, const fs::path& workdir)
    {
        std::vector<fs::path> produced;
        std::error_code error;
        for (fs::recursive_directory_iterator it(workdir, error), end; !error && it != end;
             it.increment(error))
            if (it->is_regular_file(error))
                produced.push_back(it->path());
        if (error)
        {
            fail(format("%s: %s %s\n%s", single_source_type(), "Could not iterate: ", workdir.string(),
                        error.message())
                     .str(),
                 true);
            error.clear();
        }
        else if (produced.empty())
        {
            fail("No files produced!");
            return;
        }

        const fs::path result = result_folder(file);
        for (const auto& source : produced)
        {
            if (!fs::is_directory(result, error))
            {
                error.clear();
                fs::create_directory(result, error);
                if (error)
                {
                    fail(format("%s: %s %s\n%s", single_source_type(),
                                "Could not create directory: ", result.string(), error.message())
                             .str(),
                         true);
                    error.clear();
                }
            }
            const fs::path target = result / source.filename();
            if (!move_file(source, target, error))
            {
                fail(format("%s: %s %s\n%s", single_source_type(), "Could not move file: ", target.string(),
                            error.message())
                         .str(),
                     true);
                error.clear();
            }
        }
    }

    // The destination's folder named after the recording's folder. Two
    // recordings of one job whose folders share a name never share a
    // result folder: a later one gets the name with "_2", "_3"... added.
    fs::path result_folder(const fs::path& index_file)
    {
        const fs::path destination = job_.destination.value_or(fs::path());
        const std::string name = index_file.parent_path().filename().stem().string();
        fs::path result = destination / name;
        for (int n = 2; !used_results_.insert(result).second; ++n)
            result = destination / (name + "_" + std::to_string(n));
        return result;
    }

    // Renames, or between volumes copies and removes the source.
    static bool move_file(const fs::path& source, const fs::path& target, std::error_code& error)
    {
        fs::rename(source, target, error);
        if (error != std::errc::cross_device_link)
            return !error;
        error.clear();
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
        if (!error)
            fs::remove(source, error);
        return !error;
    }

    Batch_server_link& link_;
    Batch_job& job_;
    const Job_publisher& publish_;
    // The result folders that this job's recordings have had.
    std::set<fs::path> used_results_;
};

} // namespace

void run_batch_job(Batch_server_link& link, Batch_job& job, const Job_publisher& publish)
{
    Procedure(link, job, publish).run();
}

void list_source_files(Batch_job& job)
{
    if (job.source)
        walk_index_files(*job.source, [&](const fs::path& file) { job.files.insert(file.filename()); });
}

} // namespace keldo::xtn::batch
