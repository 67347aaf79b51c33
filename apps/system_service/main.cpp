// The service program "System V2": host singletons, GStreamer, banner, program
// options with the extensions, the System V2 layer on the shared thread pool,
// and the main thread in the pool's dispatch loop; then everything in reverse.
#include "service_start.h"
#include "stop_signals.h"

#include "keldo/app/host_singletons.h"
#include "keldo/app/program_options.h"
#include "keldo/build_info.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/bst/asio/io_service_runnable_runner.h"
#include "keldo/http/client/http_connection.h"
#include "keldo/lyr/msg/system_v2/system_v2_layer.h"
#include "keldo/run/runnable_runner.h"
#include "keldo/run/runnable_wrapper_with_type.h"
#include "keldo/util/app/broken_pipes.h"
#include "keldo/util/app/descriptor_limit.h"
#include "keldo/util/app/heap_thresholds.h"
#include "keldo/util/app/singleton_holder.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>

namespace
{
using keldo::lyr::msg::system_v2::System_v2_layer;

// An exception that reaches the entry point ends the process abnormally; say
// which one first.
[[noreturn]] void report_and_abort()
{
    if (const auto current = std::current_exception())
    {
        try
        {
            std::rethrow_exception(current);
        }
        catch (const std::exception& e)
        {
            std::cerr << "keldo_system_service: " << e.what() << std::endl;
        }
        catch (...)
        {
            std::cerr << "keldo_system_service: unknown exception" << std::endl;
        }
    }
    std::abort();
}

// Requests to outside servers that a stopping component still makes (a
// Docker Block stopping its container) get this long; a server that stalls
// then no longer holds the stop.
void end_outside_exchanges()
{
    keldo::http::client::Http_connection::end_exchanges_by(std::chrono::steady_clock::now() +
                                                           std::chrono::seconds(3));
}

int run_service(int argc, char* argv[])
{
    namespace asio = keldo::ext::bst::asio;

    // The holder lives until main returns, whichever way.
    const auto host = keldo::util::app::create_singleton_holder(keldo::app::host_singletons());
    keldo::app::Stop_on_signals stop_on_signals(asio::Io_service_context::instance()->io_service());

    keldo::app::initialise_gstreamer(argc, argv);
    const std::string banner = keldo::app::make_banner(keldo::sdk_version());
    if (const auto status =
            keldo::app::process_program_options(argc, argv, keldo::app::organisation(), banner))
    {
        return *status;
    }

    auto pool = asio::Io_service_context::instance();
    const auto layer = std::make_shared<System_v2_layer>();
    System_v2_layer::Runnable_list runnables;
    try
    {
        runnables = layer->create_runnables(keldo::app::make_system_identifier());
    }
    catch (const keldo::lyr::msg::system_v2::Layer_start_failure& failure)
    {
        // Its security or its control endpoint: a service that cannot serve
        // ends, after everything it made is released.
        std::cout << failure.text() << std::flush;
        return 1;
    }
    {
        // A blocking runnable (the control server) may run on this very
        // thread, which then never returns from the dispatch loop by itself:
        // the stop signal stops the runners first, on the thread that
        // handles it, and then the pool.
        struct Runners
        {
            std::mutex mutex;
            keldo::run::Runnable_runner_list list;
            void clear()
            {
                const std::lock_guard<std::mutex> lock(mutex);
                list.clear();
            }
        };
        const auto runners = std::make_shared<Runners>();
        {
            const std::lock_guard<std::mutex> lock(runners->mutex);
            for (auto& runnable : runnables)
            {
                runners->list.push_back(
                    asio::make_io_service_runner(pool, std::move(runnable), asio::start_on_worker));
            }
            // The layer starts after every one of its runnables has been handed to the pool.
            using Layer_runnable = keldo::run::Runnable_wrapper_with_type<std::shared_ptr<System_v2_layer>,
                                                                          keldo::run::Runnable::non_blocking>;
            runners->list.push_back(asio::make_io_service_runner(
                pool, std::make_shared<Layer_runnable>(layer), asio::start_on_worker));
        }
        stop_on_signals.set_stop_action(
            [runners]
            {
                end_outside_exchanges();
                runners->clear();
                // The pipeline has stopped. A component still inside a step
                // that the engine gave up would hold the pool's end for good
                // (its thread may be the main thread, which then never
                // leaves the dispatch loop): the service ends here.
                keldo::app::end_if_components_did_not_stop();
            });

        pool->run();
        end_outside_exchanges();
        // The runners go from the last to the first: the layer stops before its runnables.
        runners->clear();
    }
    // A stop signal that came while the runners were being made leaves their
    // starts queued in the stopped pool, holding the layer, which holds the
    // pool in turn. The runners have cancelled those starts; running them now
    // only lets them release what they hold before the singletons go.
    pool->io_service()->restart();
    pool->io_service()->poll();
    pool.reset();
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    std::set_terminate(report_and_abort);
    keldo::util::app::fix_heap_thresholds();
    keldo::util::app::ignore_broken_pipes();
    keldo::util::app::raise_descriptor_limit();
    // Before any thread exists, so that every thread inherits the block.
    keldo::app::block_stop_signals();
    return run_service(argc, argv);
}
