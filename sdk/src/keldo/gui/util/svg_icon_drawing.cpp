/*
 * Draws SVG icons in separate drawer processes, so that a drawing can be ended by killing its
 * process. draw_svg_icon turns a request into a Job with a fixed deadline and queues it; a worker
 * takes it, checks the text's bounds and exchanges request and picture with its own drawer over a
 * socket. A watching thread gives up jobs past their deadline, whether queued or running. The
 * threads share the queue, the running list and the drawers' process ids under one mutex, and
 * outcomes are handed over outside it. Worker, watcher and submitter can all finish a job, but the
 * first one wins.
 */
#include "keldo/gui/util/svg_icon_drawing.h"

#include "keldo/gui/util/svg_icon_drawer_protocol.h"
#include "keldo/gui/util/svg_render.h"
#include "keldo/log/refusal_log.h"

#include <QCoreApplication>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace keldo::gui::util
{
namespace
{

using Clock = std::chrono::steady_clock;
namespace protocol = icon_drawer;

// One icon asked for, shared by the queue or running list, the worker and the watcher, so it
// outlives whichever lets go first. svg must not be null: the worker dereferences it.
struct Job
{
    std::shared_ptr<const std::string> svg;
    QSize size;
    std::string name;
    Svg_icon_done done;
    Clock::time_point deadline;
    // Set by whoever hands the outcome over: the worker or the deadline.
    std::atomic<bool> finished{false};
};

log::Refusal_log& late_lines()
{
    // Allocated and never deleted, because the detached threads may still log while the program's
    // static objects are being destroyed.
    static auto* const lines = new log::Refusal_log(log::Severity::Warning);
    return *lines;
}

log::Refusal_log& drawer_lines()
{
    static auto* const lines = new log::Refusal_log(log::Severity::Error);
    return *lines;
}

void finish(Job& job, Svg_icon_outcome outcome, const QImage& image) noexcept
{
    // The exchange lets one caller through: if the watcher gives an icon up just as the worker
    // receives its picture, the second call returns here and done runs once.
    if (job.finished.exchange(true))
        return;
    try
    {
        if (outcome == Svg_icon_outcome::late)
            late_lines().refuse("icon not drawn within its deadline, shown as the placeholder: %s", job.name);
        job.done(outcome, image);
    }
    catch (...)
    {
        // A lost outcome leaves the caller's placeholder; the worker goes on.
    }
}

// The drawer program, beside the library that holds this function.
const std::string& drawer_program()
{
    static const std::string path = []
    {
        Dl_info info{};
        // The address of a function in this library leads to the library's own file, wherever it
        // is installed; the drawer is looked for in the same directory.
        if (::dladdr(reinterpret_cast<const void*>(&drawer_program), &info) == 0 || info.dli_fname == nullptr)
            return std::string(protocol::program_name);
        return (std::filesystem::path(info.dli_fname).parent_path() / protocol::program_name).string();
    }();
    return path;
}

// The milliseconds left until the deadline, rounded up; 0 once it passed.
int milliseconds_until(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // The cast truncates, hence the added millisecond: 0.3 ms left gives 1, not 0, so poll does
    // not report a timeout before the deadline. The cap of a minute keeps the value within int.
    return static_cast<int>(std::min<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(left + std::chrono::milliseconds(1)).count(),
        60 * 1000));
}

enum class Transfer
{
    done,
    late,
    failed,
};

// Sends or receives all the bytes on the socket by the deadline.
Transfer transfer(int socket, char* data, std::size_t size, bool sending, Clock::time_point deadline)
{
    while (size > 0)
    {
        pollfd entry{socket, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
        const int ready = ::poll(&entry, 1, milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Transfer::failed;
        if (ready == 0)
            return Transfer::late;
        // MSG_NOSIGNAL turns a write to an ended drawer into an error instead of a SIGPIPE that
        // could end the whole program. MSG_DONTWAIT keeps the call from blocking past the deadline
        // after poll reported the socket ready.
        const ssize_t moved = sending ? ::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                                      : ::recv(socket, data, size, MSG_DONTWAIT);
        if (moved < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // Zero bytes received means that the drawer closed its end, so the rest will not come.
        if (moved <= 0)
            return Transfer::failed;
        data += moved;
        size -= static_cast<std::size_t>(moved);
    }
    return Transfer::done;
}

// The workers, their drawers and the thread that gives up late icons. Made
// once and never destroyed: a worker may still wait for its drawer when
// the program ends.
class Drawer
{
  public:
    // The threads keep references into slots_, which must therefore not be resized after this.
    // They start in the body, once the members they use are constructed.
    Drawer() : slots_(svg_icon_workers)
    {
        for (auto& slot : slots_)
            std::thread([this, &slot] { work(slot); }).detach();
        std::thread([this] { watch(); }).detach();
    }

    void submit(const std::shared_ptr<Job>& job)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!closing_ && waiting_.size() < svg_icon_max_waiting)
            {
                waiting_.push_back(job);
                work_.notify_one();
                // The watcher may be sleeping without a time limit, or until another deadline, and
                // has to take this job's deadline into account.
                watch_.notify_one();
                return;
            }
        }
        // Outside the lock, as done is the caller's code and may submit another icon. For a full
        // queue or a closing application it runs on the submitting thread, before submit returns.
        finish(*job, Svg_icon_outcome::late, QImage());
    }

    // When the application goes: nothing is drawn from then on. Waiting
    // icons are given up, the drawers are ended (the icons they draw with
    // them), and the workers let go of their icons (at most
    // svg_icon_close_wait).
    void close()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        closing_ = true;
        std::deque<std::shared_ptr<Job>> waiting;
        waiting.swap(waiting_);
        // A positive id here belongs to a process not yet waited for, since end_drawer clears it
        // under this mutex first. The kill breaks the socket, which wakes a worker blocked in
        // transfer; reaping stays with that worker.
        for (const auto& slot : slots_)
            if (slot.drawer > 0)
                ::kill(slot.drawer, SIGKILL);
        lock.unlock();
        for (const auto& job : waiting)
            finish(*job, Svg_icon_outcome::late, QImage());
        lock.lock();
        idle_.wait_for(lock, svg_icon_close_wait, [&] { return running_.empty(); });
    }

  private:
    // A worker's drawer process and its end of their socket; the drawer is
    // read under the mutex (close ends it), the socket by the worker alone.
    struct Slot
    {
        pid_t drawer = -1;
        int socket = -1;
    };

    void work(Slot& slot)
    {
        for (;;)
        {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_.wait(lock, [&] { return !waiting_.empty(); });
                job = std::move(waiting_.front());
                waiting_.pop_front();
                // Already given up, so no drawing is spent on it; leaving the scope releases the
                // lock.
                if (job->finished)
                    continue;
                // Under the same lock as the removal from the queue, so that the watcher and close
                // find the job in one list or the other.
                running_.push_back(job);
            }
            draw(*job, slot);
            const std::lock_guard<std::mutex> lock(mutex_);
            running_.erase(std::find(running_.begin(), running_.end(), job));
            if (running_.empty())
                idle_.notify_all();
        }
    }

    void draw(Job& job, Slot& slot) noexcept
    {
        try
        {
            // Checked before a drawer is involved. The refused icon gets a transparent picture,
            // whereas the other failures hand over a null image.
            if (!svg_icon_within_bounds(*job.svg))
            {
                QImage image(job.size, QImage::Format_ARGB32);
                image.fill(Qt::transparent);
                finish(job, Svg_icon_outcome::refused, image);
                return;
            }
            // The watcher may have given the job up during the check.
            if (job.finished)
                return;
            // A drawer starts with the first icon that needs it and is kept for the next ones as
            // long as its exchanges succeed.
            if (slot.socket < 0 && !start_drawer(slot))
            {
                finish(job, closing() ? Svg_icon_outcome::late : Svg_icon_outcome::refused, QImage());
                return;
            }
            QImage image;
            const Transfer result = draw_in(slot, job, image);
            if (result == Transfer::done)
            {
                finish(job, Svg_icon_outcome::drawn, image);
                return;
            }
            // Its drawing ends with it: a late icon costs no more than its deadline.
            end_drawer(slot);
            // After close has killed the drawer the transfer reports failed, not late; asking
            // closing() keeps such an icon from being called refused. If the watcher was faster,
            // this call changes nothing.
            finish(job,
                   result == Transfer::late || closing() ? Svg_icon_outcome::late : Svg_icon_outcome::refused,
                   QImage());
        }
        catch (...)
        {
            // The exchange may have stopped midway, and leftover bytes on the socket would be read
            // as the next icon's answer, so the drawer goes too.
            end_drawer(slot);
            finish(job, Svg_icon_outcome::refused, QImage());
        }
    }

    // The request to the slot's drawer and its picture, by the job's deadline.
    static Transfer draw_in(Slot& slot, const Job& job, QImage& image)
    {
        const std::string& svg = *job.svg;
        protocol::Request request{protocol::request_magic, static_cast<std::uint32_t>(job.size.width()),
                                  static_cast<std::uint32_t>(job.size.height()),
                                  static_cast<std::uint32_t>(svg.size())};
        Transfer result =
            transfer(slot.socket, reinterpret_cast<char*>(&request), sizeof request, true, job.deadline);
        // The const_cast only fits transfer's signature: when sending, the bytes are read and not
        // changed.
        if (result == Transfer::done)
            result = transfer(slot.socket, const_cast<char*>(svg.data()), svg.size(), true, job.deadline);
        protocol::Answer answer{};
        if (result == Transfer::done)
            result =
                transfer(slot.socket, reinterpret_cast<char*>(&answer), sizeof answer, false, job.deadline);
        if (result != Transfer::done)
            return result;
        // The drawer must echo the requested size, because the image below is allocated from the
        // request and not from the answer.
        if (answer.magic != protocol::answer_magic || answer.width != request.width ||
            answer.height != request.height)
            return Transfer::failed;
        image = QImage(job.size, QImage::Format_ARGB32);
        if (image.isNull())
            return Transfer::failed;
        // ARGB32 lines are 4 bytes per pixel without padding, so the image's memory matches the
        // stream: 300 x 200 takes 240000 bytes.
        return transfer(slot.socket, reinterpret_cast<char*>(image.bits()),
                        static_cast<std::size_t>(image.sizeInBytes()), false, job.deadline);
    }

    bool closing()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return closing_;
    }

    // Starts the slot's drawer, unless the application goes.
    bool start_drawer(Slot& slot)
    {
        int sockets[2];
        // Close-on-exec keeps both ends out of other programs started meanwhile; the drawer gets
        // its end through the dup2 copies, which do not carry the flag.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        {
            drawer_lines().refuse("the icon drawer cannot start: no socket pair: %s", std::strerror(errno));
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string& program = drawer_program();
        std::string parent = std::to_string(::getpid());
        char* arguments[] = {const_cast<char*>(program.c_str()), parent.data(), nullptr};
        pid_t drawer = -1;
        int spawned = 0;
        {
            // Not once the application goes: close would not end it.
            const std::lock_guard<std::mutex> lock(mutex_);
            // Spawning and recording the id happen under one lock, so close sees either no drawer
            // or one that it can kill. ECANCELED marks the closing case, which is not logged.
            if (!closing_)
            {
                spawned = ::posix_spawn(&drawer, program.c_str(), &actions, nullptr, arguments, environ);
                if (spawned == 0)
                    slot.drawer = drawer;
            }
            else
                spawned = ECANCELED;
        }
        // The drawer has its own copies by now. Were this process to keep sockets[1] open, the
        // drawer's exit would not show as the end of the stream.
        posix_spawn_file_actions_destroy(&actions);
        ::close(sockets[1]);
        if (spawned != 0)
        {
            ::close(sockets[0]);
            if (spawned != ECANCELED)
                drawer_lines().refuse("the icon drawer cannot start: %s",
                                      program + ": " + std::strerror(spawned));
            return false;
        }
        slot.socket = sockets[0];
        return true;
    }

    // Ends the slot's drawer (whatever it draws) and waits for it.
    void end_drawer(Slot& slot)
    {
        pid_t drawer = -1;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // The id leaves the slot before waitpid frees it; otherwise close could kill an
            // unrelated process that was given the same number.
            std::swap(drawer, slot.drawer);
        }
        if (drawer > 0)
        {
            ::kill(drawer, SIGKILL);
            while (::waitpid(drawer, nullptr, 0) < 0 && errno == EINTR)
            {
            }
        }
        if (slot.socket >= 0)
            ::close(slot.socket);
        slot.socket = -1;
    }

    // Hands the late outcome to every job past its deadline, waiting ones
    // leaving the queue; the workers end the drawings of running ones.
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;)
        {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            std::vector<std::shared_ptr<Job>> late;
            for (auto job = waiting_.begin(); job != waiting_.end();)
            {
                if ((*job)->deadline <= now || (*job)->finished)
                {
                    late.push_back(std::move(*job));
                    job = waiting_.erase(job);
                    continue;
                }
                next = std::min(next, (*job)->deadline);
                ++job;
            }
            for (const auto& job : running_)
            {
                // Running jobs stay listed until their worker returns; without this test one
                // already given up would count as late in every pass and the loop would never
                // sleep.
                if (job->finished)
                    continue;
                if (job->deadline <= now)
                    late.push_back(job);
                else
                    next = std::min(next, job->deadline);
            }
            if (!late.empty())
            {
                lock.unlock();
                for (const auto& job : late)
                    finish(*job, Svg_icon_outcome::late, QImage());
                // Releases the jobs while unlocked, since the last reference also destroys the
                // caller's callback and whatever it holds.
                late.clear();
                lock.lock();
                // The lists may have changed while the lock was open, and a notification sent then
                // is lost, so the deadlines are gathered again before sleeping.
                continue;
            }
            if (next == Clock::time_point::max())
                watch_.wait(lock);
            else
                watch_.wait_until(lock, next);
        }
    }

    // Guards closing_, waiting_, running_ and each slot's drawer id.
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable watch_;
    std::condition_variable idle_;
    bool closing_ = false;
    std::deque<std::shared_ptr<Job>> waiting_;
    std::vector<std::shared_ptr<Job>> running_;
    std::vector<Slot> slots_;
};

Drawer& drawer()
{
    static Drawer* const instance = []
    {
        auto* const made = new Drawer;
        // Called as the application object goes, before its fonts and
        // painting resources do.
        qAddPostRoutine([] { drawer().close(); });
        return made;
    }();
    return *instance;
}

} // namespace

// Each side that is not positive becomes 512 on its own, so 0 x 200 gives 512 x 200. A request of
// 4000 x 1000 is scaled to 1024 x 256, and 3000 x 1 to 1024 x 1, as the division's 0 is raised to
// 1. A size already returned from here comes back unchanged.
QSize svg_icon_size(QSize requested)
{
    int width = requested.width() > 0 ? requested.width() : 512;
    int height = requested.height() > 0 ? requested.height() : 512;
    const int longest = std::max(width, height);
    if (longest > svg_icon_max_side)
    {
        width = std::max(1, static_cast<int>(static_cast<long long>(width) * svg_icon_max_side / longest));
        height = std::max(1, static_cast<int>(static_cast<long long>(height) * svg_icon_max_side / longest));
    }
    return QSize(width, height);
}

void draw_svg_icon(std::shared_ptr<const std::string> svg, QSize size, std::string name, Svg_icon_done done)
{
    auto job = std::make_shared<Job>();
    job->svg = std::move(svg);
    job->size = svg_icon_size(size);
    job->name = std::move(name);
    job->done = std::move(done);
    // The time starts with the request, so waiting counts: an icon queued for 1000 ms has 500 ms
    // left for its drawing.
    job->deadline = Clock::now() + svg_icon_deadline;
    drawer().submit(job);
}

} // namespace keldo::gui::util
