#include "qmdnsengine_server.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace keldo::xtn::qmdnsengine
{

Qmdnsengine_server::Qmdnsengine_server(std::shared_ptr<Discovered_service_queue> queue)
{
    info_.queue = std::move(queue);
}

Qmdnsengine_server::~Qmdnsengine_server()
{
    stop_mdns();
    // Services before the server they send through (their provider says goodbye).
    tear_down_mdns();
}

void Qmdnsengine_server::start_mdns(const std::string& guid, const std::string& hardware_id)
{
    info_.debug = debug_;
    info_.guid = guid;
    info_.hardware_id = hardware_id;
    info_.instance_name = instance_name_of(guid);
    QThread::start(QThread::InheritPriority);
}

void Qmdnsengine_server::run()
{
    if (QCoreApplication::instance() == nullptr) {
        // Qt keeps a reference to the argument count for the application's life.
        static int argc = 1;
        static char program[] = "keldo_mdns";
        static char* argv[] = {program, nullptr};
        QCoreApplication application(argc, argv);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            own_application_ = &application;
        }
        setup_mdns();
        application.exec();
        // The Qt objects go in the thread that made them, before its application.
        tear_down_mdns();
        std::lock_guard<std::mutex> lock(mutex_);
        own_application_ = nullptr;
        return;
    }
    // In the GUI the set-up runs in the application's own thread.
    auto* timer = new QTimer;
    timer->moveToThread(QCoreApplication::instance()->thread());
    timer->setSingleShot(true);
    connect(
        timer, &QTimer::timeout, timer,
        // A server destroyed before the timer fired sets nothing up.
        [self = QPointer<Qmdnsengine_server>(this), timer] {
            if (self)
                self->setup_mdns();
            timer->deleteLater();
        },
        Qt::DirectConnection);
    QMetaObject::invokeMethod(timer, "start", Qt::QueuedConnection, Q_ARG(int, 0));
}

void Qmdnsengine_server::setup_mdns()
{
    server_ = std::make_unique<QMdnsEngine::Server>();
    info_.hostname = std::make_shared<QMdnsEngine::Hostname>(server_.get());
    for (const auto& service : services_)
        service->start(*server_, info_);
}

void Qmdnsengine_server::tear_down_mdns()
{
    services_.clear();
    info_.hostname.reset();
    server_.reset();
}

void Qmdnsengine_server::stop_mdns()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        if (own_application_ != nullptr)
            QMetaObject::invokeMethod(own_application_, "quit", Qt::QueuedConnection);
    }
    if (QThread::currentThread() != this)
        wait();
}

} // namespace keldo::xtn::qmdnsengine
