// Arbitrary datagrams from other systems on the mDNS group, as the mDNS
// extension's browser takes them: decoded, their records gathered per
// instance of the system service type and, once SRV, TXT and address are
// known, turned into the discovered-system records the fetcher reads. Each
// datagram is preceded by its 16-bit big-endian length, and comes from one
// of four addresses (by its message id). Every queued record
// names a tcp URL of its host and port, and the queue and the browser's
// table of names keep their bounds.
#include "qmdnsengine_service.h"

#include "keldo/ext/qmdnsengine/server.h"
#include "keldo/xtn/qmdnsengine/discovered_service_queue.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{

// A group of our own: what the browser sends goes nowhere; what it receives
// comes from the input.
class Fuzz_server : public QMdnsEngine::AbstractServer
{
  public:
    void sendMessageToAll(const QMdnsEngine::Message&) override {}
    void deliver(const QMdnsEngine::Message& message, const QHostAddress& source)
    {
        emit messageReceived(message, source);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_zeroconf_records";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* const application = new QCoreApplication(argc, argv);
    (void)application;

    namespace mdns = keldo::xtn::qmdnsengine;
    Fuzz_server server;
    mdns::Published_system_info info;
    info.queue = std::make_shared<mdns::Discovered_service_queue>();
    mdns::Core_browse_service browse;
    browse.start(server, info);
    for (std::size_t at = 0; at + 2 <= size;)
    {
        const std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const std::size_t n = length < size - at ? length : size - at;
        // The message id's low bits choose one of four senders, whose shares
        // of the table and the queue the input plays against each other.
        if (const auto message = keldo::ext::qmdnsengine::decode_message(data + at, n))
            server.deliver(*message, QHostAddress(0x7f000001u + (message->id & 3u)));
        at += n;
    }
    if (info.queue->size() > mdns::Discovered_service_queue::max_records ||
        browse.kept_names() > QMdnsEngine::Browser::max_instances)
        std::abort();
    while (const auto record = info.queue->pop())
        if (record->url.compare(0, 6, "tcp://") != 0 || record->host_name.empty())
            std::abort();
    return 0;
}
