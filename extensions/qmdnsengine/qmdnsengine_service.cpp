#include "qmdnsengine_service.h"

#include <QMetaType>

namespace keldo::xtn::qmdnsengine
{

std::string instance_name_of(const std::string& guid)
{
    return "keldo-system-v2-" + guid.substr(0, 8);
}

std::string localize_endpoint(std::string endpoint)
{
    const auto star = endpoint.find('*');
    if (star != std::string::npos)
        endpoint.replace(star, 1, "localhost");
    return endpoint;
}

Qmdnsengine_service::~Qmdnsengine_service() = default;

Core_publish_service::Core_publish_service()
{
    qRegisterMetaType<QMdnsEngine::Service>("Service");
}

Core_publish_service::~Core_publish_service()
{
    delete provider_;
}

void Core_publish_service::start(QMdnsEngine::AbstractServer& server, const Published_system_info& info)
{
    if (provider_ != nullptr)
        return;
    provider_ = new QMdnsEngine::Provider(&server, info.hostname.get());
    QMdnsEngine::Service service;
    service.setName(QByteArray::fromStdString(info.instance_name));
    service.setType(service_type);
    service.setPort(announced_port);
    service.addAttribute("urn", "keldo:/service/control");
    service.addAttribute("guid", QByteArray::fromStdString(info.guid));
    service.addAttribute("hardware_id", QByteArray::fromStdString(info.hardware_id));
    provider_->update(service);
}

Core_browse_service::Core_browse_service()
{
    qRegisterMetaType<QMdnsEngine::Service>("Service");
}

Core_browse_service::~Core_browse_service()
{
    delete browser_;
}

void Core_browse_service::start(QMdnsEngine::AbstractServer& server, const Published_system_info& info)
{
    if (browser_ != nullptr)
        return;
    browser_ = new QMdnsEngine::Browser(&server, service_type, nullptr);
    // The info is copied: the connection outlives the caller's frame.
    connect(browser_, &QMdnsEngine::Browser::serviceAdded, this,
            [info, browser = browser_](const QMdnsEngine::Service& service) { on_service_added(info, service, browser); },
            Qt::DirectConnection);
}

void Core_browse_service::on_service_added(const Published_system_info& info, const QMdnsEngine::Service& service,
                                           QMdnsEngine::Browser* browser)
{
    if (!service.hasAttribute("guid"))
        return;
    const std::string host = service.hostname().toStdString();
    if (host.empty() || host.back() == '.')
        return;
    Discovered_service_record record;
    record.url = "tcp://" + host + ":" + std::to_string(service.port());
    record.host_name = host;
    record.guid = service.attribute("guid").toStdString();
    record.hardware_id = service.attribute("hardware_id").toStdString();
    record.debug = info.debug;
    record.name = service.name().toStdString();
    record.source = service.source().toString().toStdString();
    Discovered_service_record dropped;
    if (info.queue && !info.queue->push(record, &dropped) && browser)
        browser->report_again(QByteArray::fromStdString(dropped.name));
}

} // namespace keldo::xtn::qmdnsengine
