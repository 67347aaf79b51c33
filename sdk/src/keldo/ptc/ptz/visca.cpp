#include "keldo/ptc/ptz/visca.h"

#include "keldo/ptc/ptz/device_address.h"

#include "keldo/log/counting_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/log/refusal_log.h"
#include "keldo/message_text.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

namespace keldo::ptc::ptz
{

namespace
{

using keldo::pb::container::v1::commands::Lens;
using keldo::pb::container::v1::commands::Orientation;
using keldo::pb::container::v1::commands::PTZ;

// The receiver address: the command's device address, its low three bits.
std::uint8_t header(const PTZ& command)
{
    return static_cast<std::uint8_t>(0x80 | (device_address(command) & 0x07));
}

// The speeds the protocol knows: pan 0x01 to 0x18, tilt 0x01 to 0x14.
constexpr double highest_pan_speed = 0x18;
constexpr double highest_tilt_speed = 0x14;

// Quantity × 20, rounded, within 1 and the axis's highest speed, as Pelco-D
// clamps its speeds: a speed byte beyond the range would be read as another
// byte of the packet (0xFF ends it). NaN gives the lowest speed.
std::uint8_t speed(double quantity, double highest)
{
    const double rounded = std::round(quantity * 20.0);
    if (std::isnan(rounded))
        return 1;
    return static_cast<std::uint8_t>(std::clamp(rounded, 1.0, highest));
}

constexpr std::chrono::seconds drop_warning_interval(4);

} // namespace

struct VISCA::Shared
{
    struct List
    {
        std::vector<Bytes> commands;
        bool has_stop = false;
    };

    void run()
    {
        for (;;)
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return quit || !queue.empty(); });
            if (quit)
                return;
            List list = std::move(queue.front());
            queue.pop_front();
            const auto target = port;
            lock.unlock();
            send(list, target);
        }
    }

    // Acknowledgements, completions and errors set the state; other replies
    // (inquiry answers, network changes) are logged.
    void on_reply(const Bytes& reply)
    {
        if (reply.size() < 2)
            return; // a lone terminator
        std::int32_t next = -1;
        switch (reply[1] & 0xF0)
        {
        case 0x40:
            next = acknowledged;
            break;
        case 0x50:
            next = completed;
            break;
        case 0x60:
            next = error;
            break;
        default:
        {
            std::ostringstream out;
            out << std::hex;
            for (const auto b : reply)
                out << "0x" << static_cast<unsigned>(b) << ", ";
            traces.repeat("reply", log::Severity::Debug, out.str());
            return;
        }
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            state = next;
        }
        changed.notify_all();
    }

    void send(const List& list, const std::shared_ptr<Port>& target)
    {
        for (const auto& command : list.commands)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (quit)
                    return;
                state = waiting;
            }
            if (!target)
                continue; // nothing to send to, nothing to wait for
            try
            {
                target->write(reinterpret_cast<const char*>(command.data()), command.size());
            }
            catch (const std::exception& e)
            {
                // A camera that vanished fails every command sent to it.
                last_write_error =
                    format("writing to '%s' failed: %s", target->device_name(), e.what()).str();
                write_failures.count();
                return;
            }
            std::unique_lock<std::mutex> lock(mutex);
            const bool replied =
                changed.wait_for(lock, reply_wait - std::chrono::milliseconds(1),
                                 [&] { return quit || state == completed || state == error; });
            if (quit)
                return;
            if (!replied)
            {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                traces.repeat("timeout", log::Severity::Warning, "WAIT FOR STATE TIMEOUT");
            }
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::int32_t state = waiting;
    std::deque<List> queue;
    bool quit = false;
    std::shared_ptr<Port> port;
    std::thread worker;
    // Touched only by the port's I/O thread.
    std::string reply_buffer;
    // The camera's other replies, its silences and the changes the commands
    // ask for: a camera, or the joystick behind the commands, repeats them
    // as fast as it likes, so each kind is told a few times in a row, then
    // counted. Any thread.
    log::Refusal_log traces{log::Severity::Debug, 10};
    // Written and told on the worker.
    std::string last_write_error;
    log::Counting_throttle write_failures{
        std::chrono::seconds(10), [this](const log::Counting_throttle::Report& report)
        {
            if (report.closing)
                return;
            KELDO_LOG(Error,
                      format("VISCA: %s; the rest of the command is not sent (%s command(s), %s in all).",
                             last_write_error, std::to_string(report.count), std::to_string(report.total)));
        }};
    log::Counting_throttle dropped{
        drop_warning_interval, [](const log::Counting_throttle::Report& report)
        {
            if (report.closing)
                return;
            KELDO_LOG(Warning,
                      format("VISCA: %s command lists dropped; the camera takes them slower than they "
                             "arrive (%s dropped in all).",
                             std::to_string(report.count), std::to_string(report.total)));
        }};
};

VISCA::VISCA() : shared_(std::make_shared<Shared>()) {}

VISCA::~VISCA()
{
    reader_.disconnect();
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->quit = true;
    }
    shared_->changed.notify_all();
    if (shared_->worker.joinable())
        shared_->worker.join();
}

void VISCA::set_serial_port(std::shared_ptr<Port> port)
{
    reader_.disconnect();
    if (port)
    {
        // The slot holds the shared state, so a read that is delivered while
        // the writer goes finds it still there.
        reader_ = port->data_received().connect(
            [shared = shared_](const char* data, std::uint64_t size)
            {
                for (const auto& reply :
                     cut_visca_replies(shared->reply_buffer, data, static_cast<std::size_t>(size)))
                    shared->on_reply(reply);
            });
    }
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->port = std::move(port);
}

std::vector<VISCA::Bytes> VISCA::build_commands(const PTZ& command, std::ostream& notes)
{
    const std::uint8_t first = header(command);
    std::deque<Bytes> list;
    const auto drive =
        [&](std::uint8_t pan_speed, std::uint8_t tilt_speed, std::uint8_t horizontal, std::uint8_t vertical)
    { return Bytes{first, 0x01, 0x06, 0x01, pan_speed, tilt_speed, horizontal, vertical, 0xFF}; };
    if (command.has_stop() && command.stop())
    {
        list.push_back(drive(0, 0, STOP, STOP));
        list.push_front(Bytes{first, 0x01, 0x04, 0x07, static_cast<std::uint8_t>(ZOOM::STOP), 0xFF});
    }
    if (command.orientation_size() > 0)
    {
        std::uint8_t pan_speed = 0, tilt_speed = 0;
        std::uint8_t horizontal = STOP, vertical = STOP;
        for (const auto& o : command.orientation())
        {
            if (!o.has_myorientation())
                continue;
            const auto kind = o.myorientation();
            const bool horizontal_kind = kind == Orientation::LEFT || kind == Orientation::RIGHT;
            const bool vertical_kind = kind == Orientation::UP || kind == Orientation::DOWN;
            if (!horizontal_kind && !vertical_kind)
                continue;
            if (o.has_quantity() && o.quantity() == 0.0)
            {
                if (horizontal_kind)
                {
                    horizontal = STOP;
                    notes << "change horizontal_drive to DRIVE::STOP\n";
                }
                else
                {
                    vertical = STOP;
                    notes << "change vertical_drive to DRIVE::STOP\n";
                }
                continue;
            }
            switch (kind)
            {
            case Orientation::LEFT:
                horizontal = LEFT;
                notes << "DRIVE::LEFT\n";
                break;
            case Orientation::RIGHT:
                horizontal = RIGHT;
                notes << "DRIVE::RIGHT\n";
                break;
            case Orientation::UP:
                vertical = UP;
                notes << "DRIVE::UP\n";
                break;
            default:
                vertical = DOWN;
                notes << "DRIVE::DOWN\n";
                break;
            }
            if (o.has_quantity())
            {
                if (horizontal_kind)
                    pan_speed = speed(o.quantity(), highest_pan_speed);
                else
                    tilt_speed = speed(o.quantity(), highest_tilt_speed);
            }
        }
        if (horizontal == STOP && vertical == STOP)
            list.push_front(drive(pan_speed, tilt_speed, horizontal, vertical));
        else
            list.push_back(drive(pan_speed, tilt_speed, horizontal, vertical));
    }
    const Lens* last = nullptr;
    for (const auto& lens : command.lens())
        if (lens.has_action() && (lens.action() == Lens::FOCUS_FAR || lens.action() == Lens::FOCUS_NEAR ||
                                  lens.action() == Lens::ZOOM_WIDE || lens.action() == Lens::ZOOM_TELE))
            last = &lens;
    if (last)
    {
        const bool stop = last->has_quantity() && last->quantity() == 0.0;
        const bool zoom = last->action() == Lens::ZOOM_WIDE || last->action() == Lens::ZOOM_TELE;
        std::uint8_t p = 0;
        if (zoom)
        {
            const ZOOM value = stop                                ? ZOOM::STOP
                               : last->action() == Lens::ZOOM_WIDE ? ZOOM::WIDE
                                                                   : ZOOM::TELE;
            notes << (stop                  ? "change to ZOOM::STOP\n"
                      : value == ZOOM::WIDE ? "ZOOM::WIDE\n"
                                            : "ZOOM::TELE\n");
            p = static_cast<std::uint8_t>(value);
        }
        else
        {
            const FOCUS value = stop                                ? FOCUS::STOP
                                : last->action() == Lens::FOCUS_FAR ? FOCUS::FAR
                                                                    : FOCUS::NEAR;
            if (!stop)
                notes << (value == FOCUS::FAR ? "FOCUS::FAR\n" : "FOCUS::NEAR\n");
            p = static_cast<std::uint8_t>(value);
        }
        const Bytes lens_command{first, 0x01, 0x04, static_cast<std::uint8_t>(zoom ? 0x07 : 0x08), p, 0xFF};
        if (stop)
            list.push_front(lens_command);
        else
            list.push_back(lens_command);
    }
    return std::vector<Bytes>(list.begin(), list.end());
}

void VISCA::write_commands(const PTZ& command)
{
    std::ostringstream notes;
    Shared::List list;
    list.commands = build_commands(command, notes);
    list.has_stop = command.has_stop() && command.stop();
    // A record for each change.
    std::istringstream changes(notes.str());
    for (std::string change; std::getline(changes, change);)
        shared_->traces.repeat(change, log::Severity::Debug, change);
    if (list.commands.empty())
        return;

    std::unique_lock<std::mutex> lock(shared_->mutex);
    if (shared_->queue.size() >= queue_limit)
    {
        auto oldest = shared_->queue.begin();
        while (oldest != shared_->queue.end() && oldest->has_stop)
            ++oldest;
        bool keep_new = true;
        if (oldest != shared_->queue.end())
            shared_->queue.erase(oldest);
        else
            keep_new = list.has_stop; // a list with a Stop is never dropped
        shared_->dropped.count();
        if (!keep_new)
            return;
    }
    shared_->queue.push_back(std::move(list));
    if (!shared_->worker.joinable())
        shared_->worker = std::thread([shared = shared_.get()] { shared->run(); });
    lock.unlock();
    shared_->changed.notify_all();
}

void VISCA::handle_reply(const Bytes& reply)
{
    shared_->on_reply(reply);
}

std::int32_t VISCA::reply_state() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->state;
}

std::uint64_t VISCA::dropped_lists() const
{
    return shared_->dropped.total();
}

std::vector<VISCA::Bytes> cut_visca_replies(std::string& buffer, const char* data, std::size_t size)
{
    std::vector<VISCA::Bytes> replies;
    buffer.append(data, size);
    std::size_t begin = 0;
    for (;;)
    {
        const auto end = buffer.find(static_cast<char>(0xFF), begin);
        if (end == std::string::npos)
            break;
        replies.emplace_back(buffer.begin() + static_cast<std::ptrdiff_t>(begin),
                             buffer.begin() + static_cast<std::ptrdiff_t>(end) + 1);
        begin = end + 1;
    }
    buffer.erase(0, begin);
    if (buffer.size() > VISCA::reply_limit)
        buffer.clear();
    return replies;
}

} // namespace keldo::ptc::ptz
