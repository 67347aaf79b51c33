// The HTTP Grabber's MJPEG client receiving a pre-encoded 1080p multipart
// stream (ffmpeg's mpjpeg of testsrc2), served flat out by a local Python
// server, next to curl receiving the same stream into /dev/null in the same
// run. Prints, for each side, its CPU time per MB (the client: this process,
// which does nothing else meanwhile; curl: its own process, measured by
// wait4) and its rate in MB/s of wall time, and the ratio of the CPU figures.
// A second client line also builds each part's video message as the
// component does (one copy of the part into the container). Target: the
// client at most 1.25 times curl's CPU per MB.
//
//   keldo_bench_http_grabber [<MB per run> [<rounds>]]     (default 1024 and 3)
#include "http_grabber.h"
#include "mjpeg_method_handler.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/pb/container/media_message_builder.h"

#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The results of one run. Both are divided by the megabytes requested on the command line, not by
// a count of bytes that arrived, so the client and curl compare fairly only while the server sends
// both the same amount.
struct Figure
{
    double cpu_ms_per_mb = 0;
    double mb_per_s = 0;
};

// Joins the two parts of a timeval: 2 s and 500000 microseconds give 2.5.
double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// User plus system time of this process over its threads, so work done on the I/O service's thread
// is charged to the client. Child processes such as ffmpeg and curl are not in RUSAGE_SELF.
double process_cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Takes its values by copy, so sorting leaves the caller's vector in round order. An even count
// averages the two middle values: 1, 2, 4, 9 gives 3. There must be at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// One stream received by the client; with_messages builds the component's
// message of every part as well.
Figure run_client(const std::string& url, double megabytes, bool with_messages)
{
    auto pool = keldo::ext::bst::asio::Io_service_context::make_fixed(1);
    keldo::ptc::http::Http_grabber grabber;
    grabber.set_url(url);
    grabber.set_name("bench");
    grabber.set_method_handler(std::make_shared<keldo::ptc::http::mjpeg::Mjpeg_method_handler>());
    grabber.set_io_service_context(pool);
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::uint64_t parts = 0;
    grabber.message_signal().connect(
        [&](const std::string& text)
        {
            // Any message ends the run. The one containing this text is how the end of the stream
            // is expected to show, so it stays silent; other texts are printed first.
            if (text.find("error receiving image") == std::string::npos)
                std::fprintf(stderr, "client: %s\n", text.c_str());
            // The flag changes under the same mutex the waiter holds while testing it, so the
            // notification cannot fall between that test and its going to sleep.
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
            ended.notify_all();
        });
    grabber.body_signal().connect(
        [&](const char* data, std::size_t length)
        {
            // Counted before the early return, so both kinds of run can tell whether a part
            // arrived. It also serves as the time coordinate, which therefore starts at 1.
            ++parts;
            if (!with_messages)
                return;
            keldo::cmp::builtin::Base_type_builder builder("1");
            builder.set_source_id("bench");
            const auto item = builder.add_data_bytes(std::string(data, length));
            item.add_time_coordinate(parts, keldo::pb::container::v1::coordinates::Time::Grabber,
                                     keldo::pb::container::v1::coordinates::Time::Count, false);
            keldo::pb::container::Media_message_builder(item.data())
                .time_base(1, 25)
                .video()
                .codec_id(8)
                .key_frame(true);
            // The message is dropped when the callback returns, so releasing it is part of the
            // measured cost, as building it is.
            const auto message = builder.make_message();
        });
    // Done before the clocks are read, so the time it takes stays out of the figures.
    if (!grabber.resolve())
        std::exit(1);
    const double cpu_before = process_cpu_seconds();
    const auto wall_before = Clock::now();
    grabber.start();
    {
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait(lock, [&] { return done; });
    }
    // Both clocks are read before stop(), which keeps the shutdown out of the figures.
    const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
    const double cpu = process_cpu_seconds() - cpu_before;
    // The callbacks refer to locals declared after the grabber, which are destroyed before it, so
    // reception has to be stopped while those locals still exist.
    grabber.stop();
    // A stream that ended without a single part would otherwise yield a rate for data that never
    // came.
    if (parts == 0)
        std::exit(1);
    // With 1024 MB, 0.5 s of CPU and 2 s of wall time this gives 0.488 ms per MB and 512 MB/s.
    return {cpu * 1000.0 / megabytes, megabytes / wall};
}

Figure run_curl(const std::string& url, double megabytes)
{
    const auto wall_before = Clock::now();
    const pid_t child = ::fork();
    // The child leaves through _exit if execl returns, so it neither flushes the stdio buffers
    // copied from the parent nor runs the parent's exit handlers. Status 127 then reaches the
    // parent as a failed run.
    if (child == 0)
    {
        ::execl("/usr/bin/curl", "curl", "-s", "-o", "/dev/null", url.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // Filled by wait4 with the usage of this one child, so the server and earlier curl runs do not
    // leak into it.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
    // Death by a signal and a non-zero exit status both discard the run, since a partial download
    // would be divided by the full size.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    const double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return {cpu * 1000.0 / megabytes, megabytes / wall};
}

} // namespace

int main(int argc, char** argv)
{
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 1024.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    // Megabytes are decimal here: the default 1024 becomes 1,024,000,000 bytes, the count handed
    // to the server.
    const auto bytes = static_cast<std::uint64_t>(megabytes * 1e6);

    keldo::test::Temporary_folder folder;
    const fs::path stream = folder.path() / "stream.mjpg";
    const std::string encode =
        "ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 50 -q:v 3 "
        "-f mpjpeg -y '" +
        stream.string() + "'";
    if (std::system(encode.c_str()) != 0)
        return 1;
    // Average over the 50 encoded frames, multipart headers included: a 10,000,000 byte file gives
    // 200 KB a part.
    const double frame_kb = static_cast<double>(fs::file_size(stream)) / 50.0 / 1000.0;

    keldo::test::Service_process server(
        "/usr/bin/python3", {KELDO_BENCH_CAMERA_SERVER, "0", "flat", stream.string(), std::to_string(bytes)},
        folder.path());
    if (!server.wait_for_output("\n"))
        return 1;
    // The port number starts after the first five characters of the server's output, hence the
    // wait for a complete line above. stoi stops at the newline and throws if no number is there.
    const std::string url =
        "http://127.0.0.1:" + std::to_string(std::stoi(server.output().substr(5))) + "/video";

    std::vector<double> client_cpu, client_rate, message_cpu, message_rate, curl_cpu, curl_rate;
    // The three sides take turns within a round, so a slow change in the machine's load touches
    // them alike instead of falling on one side.
    for (int round = 0; round < rounds; ++round)
    {
        const Figure client = run_client(url, megabytes, false);
        const Figure curl = run_curl(url, megabytes);
        const Figure messages = run_client(url, megabytes, true);
        client_cpu.push_back(client.cpu_ms_per_mb);
        client_rate.push_back(client.mb_per_s);
        curl_cpu.push_back(curl.cpu_ms_per_mb);
        curl_rate.push_back(curl.mb_per_s);
        message_cpu.push_back(messages.cpu_ms_per_mb);
        message_rate.push_back(messages.mb_per_s);
        std::printf("round %d: client %.3f ms CPU/MB %.0f MB/s, with messages %.3f ms CPU/MB %.0f MB/s, "
                    "curl %.3f ms CPU/MB %.0f MB/s\n",
                    round + 1, client.cpu_ms_per_mb, client.mb_per_s, messages.cpu_ms_per_mb,
                    messages.mb_per_s, curl.cpu_ms_per_mb, curl.mb_per_s);
    }
    // A ratio of medians, not a median of per-round ratios, so one disturbed round on either side
    // has little weight.
    const double ratio = median(client_cpu) / median(curl_cpu);
    std::printf("1080p MJPEG (%.0f KB a part), %.0f MB a run, medians of %d rounds:\n", frame_kb, megabytes,
                rounds);
    std::printf("  MJPEG client:       %.3f ms CPU per MB, %.0f MB/s\n", median(client_cpu),
                median(client_rate));
    std::printf("  with the messages:  %.3f ms CPU per MB, %.0f MB/s (ratio to curl %.2f)\n",
                median(message_cpu), median(message_rate), median(message_cpu) / median(curl_cpu));
    std::printf("  curl:               %.3f ms CPU per MB, %.0f MB/s\n", median(curl_cpu), median(curl_rate));
    std::printf("  CPU ratio client/curl: %.2f (target <= 1.25): %s\n", ratio,
                ratio <= 1.25 ? "met" : "NOT met");
    // The target affects only the printed verdict; missing it does not change the exit status.
    return 0;
}
