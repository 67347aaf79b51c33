// Draws the SVG icons of the GUI (keldo/gui/util/svg_icon_drawer_protocol.h):
// a request on standard input, its picture on standard output, until the
// input ends. The GUI starts it with its own process id as the argument and
// kills it when an icon is not drawn by its deadline; it ends with the GUI.
#include "keldo/gui/util/svg_icon_drawer_protocol.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>

namespace
{

namespace protocol = keldo::gui::util::icon_drawer;

// Requests beyond these are no GUI's: the drawer ends.
constexpr std::uint32_t largest_side = 4096;
constexpr std::uint32_t largest_text = 16 * 1024 * 1024;

bool read_all(int fd, void* data, std::size_t size)
{
    auto* at = static_cast<char*>(data);
    while (size > 0)
    {
        const ssize_t got = ::read(fd, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_all(int fd, const void* data, std::size_t size)
{
    const auto* at = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t put = ::write(fd, at, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Ends with the GUI, even in the middle of a drawing; a GUI gone before
    // this line is seen as another parent.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc < 2 || std::to_string(::getppid()) != argv[1])
        return 1;
    // Nothing of the GUI's but the two pipes and the error output.
    ::close_range(3, ~0U, 0);

    static char name[] = "keldo_gui_icon_drawer";
    static char platform_option[] = "-platform";
    static char platform[] = "offscreen";
    static char* arguments[] = {name, platform_option, platform, nullptr};
    int count = 3;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(count, arguments);

    for (;;)
    {
        protocol::Request request{};
        if (!read_all(STDIN_FILENO, &request, sizeof request))
            return 0;
        if (request.magic != protocol::request_magic || request.width == 0 || request.height == 0 ||
            request.width > largest_side || request.height > largest_side || request.length > largest_text)
            return 1;
        std::string svg(request.length, '\0');
        if (!read_all(STDIN_FILENO, svg.data(), svg.size()))
            return 0;
        QImage image(static_cast<int>(request.width), static_cast<int>(request.height),
                     QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QSvgRenderer renderer(QByteArray::fromRawData(svg.data(), static_cast<int>(svg.size())));
            QPainter painter(&image);
            renderer.render(&painter);
        }
        const protocol::Answer answer{protocol::answer_magic, request.width, request.height};
        if (!write_all(STDOUT_FILENO, &answer, sizeof answer) ||
            !write_all(STDOUT_FILENO, image.constBits(), static_cast<std::size_t>(image.sizeInBytes())))
            return 0;
    }
}
