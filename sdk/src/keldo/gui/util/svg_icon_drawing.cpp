#include "keldo/gui/util/svg_icon_drawing.h"

#include "keldo/gui/util/svg_render.h"
#include "keldo/log/refusal_log.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace keldo::gui::util
{
namespace
{

using Clock = std::chrono::steady_clock;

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
    static auto* const lines = new log::Refusal_log(log::Severity::Warning);
    return *lines;
}

void finish(Job& job, Svg_icon_outcome outcome, const QImage& image) noexcept
{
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

// The workers and the thread that gives up late icons. Made once and never
// destroyed: a worker may still draw when the program ends, and nothing
// waits for it.
class Drawer
{
  public:
    Drawer()
    {
        for (int i = 0; i < svg_icon_workers; ++i)
            std::thread([this] { work(); }).detach();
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
                watch_.notify_one();
                return;
            }
        }
        finish(*job, Svg_icon_outcome::late, QImage());
    }

    // When the application goes: Qt's painting ends with it, so no drawing
    // may still run. Waiting ones are given up, running ones awaited (at
    // most svg_icon_close_wait), and none is drawn from then on.
    void close()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        closing_ = true;
        std::deque<std::shared_ptr<Job>> waiting;
        waiting.swap(waiting_);
        lock.unlock();
        for (const auto& job : waiting)
            finish(*job, Svg_icon_outcome::late, QImage());
        lock.lock();
        idle_.wait_for(lock, svg_icon_close_wait, [&] { return running_.empty(); });
    }

  private:
    void work()
    {
        for (;;)
        {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_.wait(lock, [&] { return !waiting_.empty(); });
                job = std::move(waiting_.front());
                waiting_.pop_front();
                if (job->finished)
                    continue;
                running_.push_back(job);
            }
            draw(*job);
            const std::lock_guard<std::mutex> lock(mutex_);
            running_.erase(std::find(running_.begin(), running_.end(), job));
            if (running_.empty())
                idle_.notify_all();
        }
    }

    static void draw(Job& job) noexcept
    {
        try
        {
            QImage image(job.size, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            if (!svg_icon_within_bounds(*job.svg))
            {
                finish(job, Svg_icon_outcome::refused, image);
                return;
            }
            if (job.finished)
                return;
            QSvgRenderer renderer(
                QByteArray::fromRawData(job.svg->data(), static_cast<int>(job.svg->size())));
            if (job.finished)
                return;
            QPainter painter(&image);
            renderer.render(&painter);
            painter.end();
            finish(job, Svg_icon_outcome::drawn, image);
        }
        catch (...)
        {
            finish(job, Svg_icon_outcome::refused, QImage());
        }
    }

    // Hands the late outcome to every job past its deadline, waiting ones
    // leaving the queue; running ones keep their worker until they end.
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
                late.clear();
                lock.lock();
                continue;
            }
            if (next == Clock::time_point::max())
                watch_.wait(lock);
            else
                watch_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable watch_;
    std::condition_variable idle_;
    bool closing_ = false;
    std::deque<std::shared_ptr<Job>> waiting_;
    std::vector<std::shared_ptr<Job>> running_;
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
    job->deadline = Clock::now() + svg_icon_deadline;
    drawer().submit(job);
}

} // namespace keldo::gui::util
