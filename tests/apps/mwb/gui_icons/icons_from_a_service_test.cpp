// The GUI program connected to the real service through a proxy that sets
// the icon of every component description it lists, as any service the GUI
// connects to may: 132 descriptions whose icons each cost far more to draw
// than their size. The GUI thread answers its timer throughout, and what the
// icons cost is given back when the GUI disconnects and lists anew.
#include "application.h"
#include "main_controller.h"
#include "main_window.h"

#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/svg_image_provider.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "support/peers/free_port.h"
#include "support/qt/costly_icons.h"
#include "support/qt/event_wait.h"
#include "support/qt/meshwright_alone.h"
#include "support/qt/tick_gaps.h"
#include "support/resident_memory.h"
#include "support/service/controlled_service.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>

#include <gtest/gtest.h>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
using Listing = v1::ListPipelineComponentsResponseMessage;

constexpr int costly_components = 132;

// The review's 6,300 rectangles in 233 KB: flat, within the text bounds,
// and slow to draw.
std::string costly_icon()
{
    std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)";
    for (int i = 0; i < 6300; ++i)
        text += R"(<rect x="0" width="64" height="64"/>)";
    return text + "</svg>";
}

// Control requests go to the service one at a time and their answers come
// back, the component list with every description's icon set to the costly
// one and as many descriptions as the test names; events are passed on.
class Icon_setting_proxy
{
  public:
    Icon_setting_proxy(const Controlled_service& service, std::string icon)
        : port_(free_loopback_port_pair()), service_control_(service.control()),
          service_events_(service.events()), icon_(std::move(icon))
    {
        frontend_.set(zmq::sockopt::linger, 0);
        frontend_.bind(control());
        publisher_.set(zmq::sockopt::linger, 0);
        publisher_.bind("tcp://127.0.0.1:" + std::to_string(port_ + 1));
        subscriber_.set(zmq::sockopt::linger, 0);
        subscriber_.connect(service_events_);
        thread_ = std::thread([this] { serve(); });
    }
    ~Icon_setting_proxy()
    {
        stopping_ = true;
        thread_.join();
    }

    std::string control() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    int listings() const { return listings_; }
    // The icon of the next lists.
    void set_icon(std::string icon)
    {
        const std::lock_guard<std::mutex> lock(icon_mutex_);
        icon_ = std::move(icon);
    }

  private:
    void serve()
    {
        auto backend = new_backend();
        while (!stopping_)
        {
            zmq::pollitem_t items[] = {{frontend_.handle(), 0, ZMQ_POLLIN, 0},
                                       {publisher_.handle(), 0, ZMQ_POLLIN, 0},
                                       {subscriber_.handle(), 0, ZMQ_POLLIN, 0}};
            if (zmq::poll(items, 3, std::chrono::milliseconds(50)) <= 0)
                continue;
            std::vector<zmq::message_t> parts;
            if (items[1].revents & ZMQ_POLLIN)
            {
                (void)zmq::recv_multipart(publisher_, std::back_inserter(parts));
                for (auto& p : parts)
                    subscriber_.send(p, zmq::send_flags::none);
                parts.clear();
            }
            if (items[2].revents & ZMQ_POLLIN)
            {
                (void)zmq::recv_multipart(subscriber_, std::back_inserter(parts));
                zmq::send_multipart(publisher_, parts);
                parts.clear();
            }
            if (!(items[0].revents & ZMQ_POLLIN))
                continue;
            // identity, empty delimiter, request
            (void)zmq::recv_multipart(frontend_, std::back_inserter(parts));
            if (parts.size() != 3)
                continue;
            backend->send(parts[2], zmq::send_flags::none);
            zmq::pollitem_t answer{backend->handle(), 0, ZMQ_POLLIN, 0};
            if (zmq::poll(&answer, 1, std::chrono::seconds(10)) <= 0)
            {
                backend = new_backend();
                continue;
            }
            zmq::message_t reply;
            (void)backend->recv(reply);
            const std::string bytes = with_icons(reply.to_string());
            parts[2] = zmq::message_t(bytes.data(), bytes.size());
            zmq::send_multipart(frontend_, parts);
        }
    }

    std::unique_ptr<zmq::socket_t> new_backend()
    {
        auto socket = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::req);
        socket->set(zmq::sockopt::linger, 0);
        socket->connect(service_control_);
        return socket;
    }

    std::string with_icons(const std::string& bytes)
    {
        v1::MessageBase message;
        if (!message.ParsePartialFromString(bytes) || !message.has_response() ||
            !message.response().HasExtension(Listing::ListPipelineComponentsResponse))
            return bytes;
        auto* listing = message.mutable_response()->MutableExtension(Listing::ListPipelineComponentsResponse);
        if (listing->pipelinecomponentplugins_size() == 0)
            return bytes;
        const v1::PipelineComponentPlugin first = listing->pipelinecomponentplugins(0);
        for (int i = listing->pipelinecomponentplugins_size(); i < costly_components; ++i)
        {
            auto* copy = listing->add_pipelinecomponentplugins();
            *copy = first;
            copy->set_name("costly::Component_" + std::to_string(i));
            copy->set_displayname("Costly " + std::to_string(i));
        }
        const std::lock_guard<std::mutex> lock(icon_mutex_);
        for (auto& component : *listing->mutable_pipelinecomponentplugins())
            component.set_image(icon_);
        ++listings_;
        return message.SerializePartialAsString();
    }

    int port_;
    std::string service_control_;
    std::string service_events_;
    std::mutex icon_mutex_;
    std::string icon_;
    zmq::context_t context_;
    zmq::socket_t frontend_{context_, zmq::socket_type::router};
    zmq::socket_t publisher_{context_, zmq::socket_type::xpub};
    zmq::socket_t subscriber_{context_, zmq::socket_type::xsub};
    std::atomic<bool> stopping_{false};
    std::atomic<int> listings_{0};
    std::thread thread_;
};

// Whether the service lists its descriptions; its first answers are empty
// while it loads them.
bool lists_components(const std::string& control)
{
    zmq::context_t context;
    for (int id = 1; id <= 100; ++id)
    {
        zmq::socket_t socket(context, zmq::socket_type::req);
        socket.set(zmq::sockopt::linger, 0);
        socket.connect(control);
        v1::MessageBase request;
        request.mutable_request()->set_id(id);
        request.mutable_request()->set_type(v1::LIST_PIPELINE_COMPONENTS);
        const std::string frame = request.SerializePartialAsString();
        socket.send(zmq::buffer(frame), zmq::send_flags::none);
        zmq::pollitem_t answer{socket.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&answer, 1, std::chrono::seconds(10)) <= 0)
            return false;
        zmq::message_t reply;
        (void)socket.recv(reply);
        v1::MessageBase message;
        if (message.ParsePartialFromString(reply.to_string()) && message.has_response() &&
            message.response().HasExtension(Listing::ListPipelineComponentsResponse) &&
            message.response()
                    .GetExtension(Listing::ListPipelineComponentsResponse)
                    .pipelinecomponentplugins_size() > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(Icons_from_a_service, the_gui_thread_answers_its_timer_and_icons_give_their_memory_back)
{
    Temporary_folder folder;
    Controlled_service service(folder.path());
    // The service's built-in components only, each given the costly icon and
    // padded to 132 by the proxy: the icons are what this measures. The
    // plugins' discoverers would add thousands of device rows to each list.
    const auto no_plugins = folder.path() / "no_plugins";
    std::filesystem::create_directories(no_plugins);
    auto process = service.start({"--v2-cmp-search-path", no_plugins.string()});
    ASSERT_TRUE(lists_components(service.control())) << process->output();
    Icon_setting_proxy proxy(service, costly_icon());
    constexpr int rounds = 5;
    std::vector<std::size_t> resident;
    std::vector<std::size_t> connected;
    std::vector<qint64> gaps_of_rounds;
    const int code = qt::run_meshwright_alone(
        KELDO_TEST_PROGRAM,
        [&](app::mwb::gui::Program_objects& objects, QObject* modules)
        {
            auto& window = objects.window;
            const auto model = objects.controller.component_description_model();
            const auto disconnect_now = [&]
            {
                emit window.disconnect();
                return qt::wait_with_events([&] { return !modules->property("visible").toBool(); }, 60000);
            };
            const auto connect_to = [&](const std::string& control)
            {
                window.do_connection(QString::fromStdString(control),
                                     QString::fromStdString(app::mwb::gui::default_system_name()), QString(),
                                     QString());
                return qt::wait_with_events([&] { return modules->property("visible").toBool(); }, 60000);
            };
            // The service itself first, so that what the browser costs when
            // it is first made and shown is not counted below.
            ASSERT_TRUE(connect_to(service.control())) << "not connected\n" << process->output();
            window.on_module_requested("Component Browser");
            ASSERT_TRUE(qt::wait_with_events([&] { return model->rowCount() > 0; }, 60000));
            qt::wait_with_events([] { return false; }, 1000);
            ASSERT_TRUE(disconnect_now());
            for (int round = 0; round < rounds; ++round)
            {
                SCOPED_TRACE("round " + std::to_string(round + 1));
                // Throughout the round: the connection, asked right after the
                // last disconnection, the list and its icons, the
                // disconnection.
                qt::Tick_gaps gaps;
                ASSERT_TRUE(connect_to(proxy.control())) << "not connected\n" << process->output();
                // The component browser's cards and list show every icon.
                window.on_module_requested("Component Browser");
                ASSERT_TRUE(
                    qt::wait_with_events([&] { return model->rowCount() >= costly_components; }, 60000))
                    << model->rowCount() << " rows";
                // The icons asked for, and drawn or given up.
                qt::wait_with_events([] { return false; }, 3000);
                connected.push_back(resident_bytes());
                ASSERT_TRUE(disconnect_now());
                qt::wait_with_events([] { return false; }, 500);
                gaps_of_rounds.push_back(gaps.longest());
                resident.push_back(resident_bytes());
            }
        });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(resident.size(), static_cast<std::size_t>(rounds));
    EXPECT_GE(proxy.listings(), rounds);
    // Icons drawn on the GUI thread held it seconds in each round, and a
    // connection asked while the last disconnection ran waited for it there
    // (0.6-0.9 s). With every extension's components, freeing the old list
    // and its devices there held it 80-240 ms; what is left is its wait for
    // the heap's lock while a trim gives back what the old list held, up to
    // about 120 ms on a loaded machine.
    for (std::size_t i = 0; i < gaps_of_rounds.size(); ++i)
        EXPECT_LT(gaps_of_rounds[i], 400) << "ms the GUI thread's timer waited in round " << i + 1;
    // Each list's icons are given back when the next list replaces them:
    // the program's size settles after the first lists (the heaps of the
    // icon workers, the caches that a list fills) and does not grow with
    // each list as it did (75 MB more with each, 433 to 734 MB over five).
    if (resident_memory_tells)
    {
        constexpr std::size_t megabyte = 1024 * 1024;
        EXPECT_LT(resident.back(), resident.front() + 320 * megabyte)
            << "resident bytes after the first round " << resident.front() << ", after the last "
            << resident.back();
        EXPECT_LT(resident.back(), resident[1] + 96 * megabyte)
            << "resident bytes after the second round " << resident[1] << ", after the last "
            << resident.back();
    }
    std::cout << "resident MB per round, connected:";
    for (const auto r : connected)
        std::cout << " " << r / (1024 * 1024);
    std::cout << "\nresident MB per round, disconnected:";
    for (const auto r : resident)
        std::cout << " " << r / (1024 * 1024);
    std::cout << "\nlongest ms without a tick per round:";
    for (const auto g : gaps_of_rounds)
        std::cout << " " << g;
    std::cout << "\n";
    process->send(SIGTERM);
    process->wait_for_exit();
}

// A service whose every component has the icon that Qt draws 10^8 times
// (a <use> tree of 4 levels of 100): its drawings end at their deadline, so
// the next service's icons are drawn. They held both icon workers for hours,
// and every icon after them was the placeholder until the GUI restarted.
TEST(Icons_from_a_service, a_round_of_icons_that_draw_for_hours_leaves_the_next_round_drawn)
{
    Temporary_folder folder;
    Controlled_service service(folder.path());
    const auto no_plugins = folder.path() / "no_plugins";
    std::filesystem::create_directories(no_plugins);
    auto process = service.start({"--v2-cmp-search-path", no_plugins.string()});
    ASSERT_TRUE(lists_components(service.control())) << process->output();
    Icon_setting_proxy proxy(service, qt::use_tree(4, 100, qt::rect_leaf()));
    const std::string plain = R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)"
                              R"(<rect width="64" height="64" fill="#0000ff"/></svg>)";
    int drawn = 0;
    int placeholders = 0;
    int rows = 0;
    const int code = qt::run_meshwright_alone(
        KELDO_TEST_PROGRAM,
        [&](app::mwb::gui::Program_objects& objects, QObject* modules)
        {
            auto& window = objects.window;
            const auto model = objects.controller.component_description_model();
            const auto round = [&]
            {
                window.do_connection(QString::fromStdString(proxy.control()),
                                     QString::fromStdString(app::mwb::gui::default_system_name()), QString(),
                                     QString());
                ASSERT_TRUE(
                    qt::wait_with_events([&] { return modules->property("visible").toBool(); }, 60000))
                    << "not connected\n"
                    << process->output();
                window.on_module_requested("Component Browser");
                ASSERT_TRUE(
                    qt::wait_with_events([&] { return model->rowCount() >= costly_components; }, 60000))
                    << model->rowCount() << " rows";
                // The icons asked for, and drawn or given up.
                qt::wait_with_events([] { return false; }, 3000);
            };
            const auto disconnect_now = [&]
            {
                emit window.disconnect();
                ASSERT_TRUE(
                    qt::wait_with_events([&] { return !modules->property("visible").toBool(); }, 60000));
            };
            round();
            disconnect_now();
            proxy.set_icon(plain);
            round();
            // Each row's icon as QML's image thread asks for it.
            std::vector<std::string> names;
            for (int row = 0; row < model->rowCount(); ++row)
                names.push_back(model->index(row, 0)
                                    .data(keldo::gui::mdl::description_role::id)
                                    .toString()
                                    .toStdString());
            const auto provider = model->image_provider();
            std::thread(
                [&]
                {
                    for (const auto& name : names)
                    {
                        QSize size;
                        const QImage image =
                            provider->requestImage(QString::fromStdString(name), &size, QSize(48, 48));
                        const QRgb centre = image.isNull() ? 0 : image.pixel(24, 24);
                        drawn += centre == qRgb(0, 0, 255) ? 1 : 0;
                        placeholders += centre == QColor("magenta").rgb() ? 1 : 0;
                    }
                })
                .join();
            rows = static_cast<int>(names.size());
            disconnect_now();
        });
    EXPECT_EQ(code, 0);
    EXPECT_GE(proxy.listings(), 2);
    EXPECT_GE(rows, costly_components);
    EXPECT_EQ(drawn, rows) << placeholders << " of the second round's " << rows
                           << " icons are the placeholder";
    std::cout << "second round: " << drawn << " of " << rows << " icons drawn, " << placeholders
              << " placeholders\n";
    process->send(SIGTERM);
    process->wait_for_exit();
}

} // namespace
} // namespace keldo::test
