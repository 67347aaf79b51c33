#include "keldo/gui/util/svg_image_provider.h"

#include "keldo/gui/util/qt_boundary.h"
#include "keldo/gui/util/svg_icon_drawing.h"
#include "keldo/gui/util/svg_render.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

namespace keldo::gui::util
{
namespace
{

const std::string& placeholder_svg()
{
    static const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" )"
                                   R"(viewBox="0 0 512 512"><rect x="0" y="0" width="512" height="512" )"
                                   R"(fill="magenta"/></svg>)";
    return svg;
}

const std::shared_ptr<const std::string>& unknown_svg()
{
    static const auto svg = std::make_shared<const std::string>(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">)"
        R"(<circle cx="256" cy="256" r="224" fill="none" stroke="#fff" stroke-width="32"/>)"
        R"(<path d="M176 196c0-48 36-84 84-84s84 34 84 80c0 40-28 58-52 74-18 12-28 22-28 46v20" )"
        R"(fill="none" stroke="#fff" stroke-width="40" stroke-linecap="round"/>)"
        R"(<circle cx="264" cy="398" r="26" fill="#fff"/></svg>)");
    return svg;
}

// One picture per colour and size, shared: a list of icons given up or
// refused holds one, and widgets made from it can be shared too (its
// cacheKey). The last few sizes are kept.
QImage filled(QSize size, const QColor& colour)
{
    static std::mutex mutex;
    static std::map<std::pair<QRgb, std::pair<int, int>>, QImage> pictures;
    const auto key = std::make_pair(colour.rgba(), std::make_pair(size.width(), size.height()));
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = pictures.find(key);
    if (found != pictures.end())
        return found->second;
    if (pictures.size() >= 16)
        pictures.clear();
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    pictures.emplace(key, image);
    return image;
}

// What an icon given up shows: the placeholder's magenta square, drawn here
// without a renderer.
QImage placeholder_picture(QSize size)
{
    return filled(size, QColor("magenta"));
}

// The id without the "?v=<digits>" that versioned_id appends.
QString without_version(const QString& id)
{
    const int at = id.lastIndexOf(QStringLiteral("?v="));
    if (at < 0 || at + 3 == id.size())
        return id;
    for (int i = at + 3; i < id.size(); ++i)
        if (!id.at(i).isDigit())
            return id;
    return id.left(at);
}

// The texts and pictures of a list are large and many, freed at once, partly
// by the icon workers' threads: handed back to the system, or the heap keeps
// them and grows with every new list. On a thread of its own, one at a time:
// a trim walks the whole heap, which the GUI thread should not wait for.
void give_back_freed_memory()
{
#if defined(__GLIBC__)
    static std::atomic<bool> trimming{false};
    if (trimming.exchange(true))
        return;
    std::thread(
        []
        {
            malloc_trim(0);
            trimming = false;
        })
        .detach();
#endif
}

// As UTF-8, so that names beyond Latin-1 find their entry too.
std::string key_of(const QString& id)
{
    return without_version(QUrl::fromPercentEncoding(id.toUtf8())).toUtf8().toStdString();
}

bool on_gui_thread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

// QML's answer to one request: finished once the picture is there.
class Icon_response : public QQuickImageResponse
{
  public:
    // What the drawing hands the picture to; it may end after the response.
    struct Handle
    {
        std::mutex mutex;
        Icon_response* response = nullptr;
    };

    Icon_response() : handle_(std::make_shared<Handle>()) { handle_->response = this; }
    ~Icon_response() override
    {
        const std::lock_guard<std::mutex> lock(handle_->mutex);
        handle_->response = nullptr;
    }

    const std::shared_ptr<Handle>& handle() const { return handle_; }

    // On any thread: the picture, and finished emitted on the response's
    // thread (after QML has connected to it, whenever the picture comes).
    static void hand(const std::shared_ptr<Handle>& handle, const QImage& image)
    {
        const std::lock_guard<std::mutex> lock(handle->mutex);
        Icon_response* const response = handle->response;
        if (response == nullptr)
            return;
        {
            const std::lock_guard<std::mutex> picture(response->mutex_);
            response->image_ = image;
        }
        QMetaObject::invokeMethod(
            response, [response] { emit response->finished(); }, Qt::QueuedConnection);
    }

    QQuickTextureFactory* textureFactory() const override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return QQuickTextureFactory::textureFactoryForImage(image_);
    }

  private:
    std::shared_ptr<Handle> handle_;
    mutable std::mutex mutex_;
    QImage image_;
};

} // namespace

struct Svg_image_provider::Store
{
    // One icon text at one size: ids that share a text (the devices of one
    // component type) share its drawing and its picture.
    using Picture_key = std::pair<const std::string*, std::pair<int, int>>;
    using Done = std::function<void(const QImage&)>;

    // Draws the key's icon at the size (bounded), at once when its picture
    // is known, and hands the picture to done, once, on any thread.
    static void draw(const std::shared_ptr<Store>& store, const std::string& key, QSize requested, Done done)
    {
        const QSize size = svg_icon_size(requested);
        std::shared_ptr<const std::string> svg;
        std::uint64_t generation = 0;
        QImage known;
        {
            const std::lock_guard<std::mutex> lock(store->mutex);
            generation = store->clears;
            svg = store->text_of(key);
            const Picture_key picture{svg.get(), {size.width(), size.height()}};
            known = store->known_picture(svg, size);
            if (known.isNull())
            {
                auto& waiting = store->under_way[picture];
                waiting.push_back(std::move(done));
                if (waiting.size() > 1)
                    return;
            }
        }
        if (!known.isNull())
            return done(known);
        const Picture_key picture{svg.get(), {size.width(), size.height()}};
        draw_svg_icon(svg, size, key,
                      [store, picture, generation, svg, size](Svg_icon_outcome outcome, const QImage& image)
                      {
                          const QImage drawn = picture_of(outcome, image, size);
                          std::vector<Done> waiting;
                          {
                              const std::lock_guard<std::mutex> lock(store->mutex);
                              if (store->clears != generation)
                                  return;
                              store->pictures[picture] = drawn;
                              // A text given up or refused is so at every size.
                              if (outcome != Svg_icon_outcome::drawn)
                                  store->given_up[svg.get()] = outcome;
                              const auto found = store->under_way.find(picture);
                              if (found != store->under_way.end())
                              {
                                  waiting.swap(found->second);
                                  store->under_way.erase(found);
                              }
                          }
                          for (const auto& done : waiting)
                              done(drawn);
                      });
    }

    // Under the lock: the text the key draws, and its picture at the size
    // when it is known (else a null image).
    std::shared_ptr<const std::string> text_of(const std::string& key) const
    {
        const auto found = images.find(key);
        return found != images.end() ? found->second : unknown_svg();
    }
    QImage known_picture(const std::shared_ptr<const std::string>& svg, QSize size) const
    {
        const auto drawn = pictures.find({svg.get(), {size.width(), size.height()}});
        if (drawn != pictures.end())
            return drawn->second;
        const auto given_up = this->given_up.find(svg.get());
        return given_up != this->given_up.end() ? picture_of(given_up->second, QImage(), size) : QImage();
    }

    static QImage picture_of(Svg_icon_outcome outcome, const QImage& image, QSize size)
    {
        if (outcome == Svg_icon_outcome::drawn)
            return image;
        if (outcome == Svg_icon_outcome::late)
            return placeholder_picture(size);
        return filled(size, Qt::transparent);
    }

    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> images;
    std::unordered_map<const std::string*, Svg_icon_outcome> given_up;
    // The pictures drawn (given up, refused) of the texts that images
    // holds, and who waits for the drawings under way.
    std::map<Picture_key, QImage> pictures;
    std::map<Picture_key, std::vector<Done>> under_way;
    // The keys and sizes known_image asked for; image_ready tells of each once.
    std::set<std::pair<std::string, std::pair<int, int>>> asked;
    std::uint64_t clears = 0;
    // Who tells of pictures known_image asked for; none once it is gone.
    Svg_image_provider* owner = nullptr;
};

Svg_image_provider::Svg_image_provider() : store_(std::make_shared<Store>())
{
    store_->owner = this;
}

Svg_image_provider::~Svg_image_provider()
{
    const std::lock_guard<std::mutex> lock(store_->mutex);
    store_->owner = nullptr;
}

void Svg_image_provider::add_image(const std::string& id, const std::string& svg)
{
    add_image(id, std::make_shared<const std::string>(svg));
}

void Svg_image_provider::add_image(const std::string& id, std::shared_ptr<const std::string> svg)
{
    if (id.empty() || !svg)
        return;
    if (svg->empty())
        svg = std::make_shared<const std::string>(placeholder_svg());
    const std::lock_guard<std::mutex> lock(store_->mutex);
    if (store_->images.count(id) != 0)
        return;
    store_->images.emplace(id, std::move(svg));
}

void Svg_image_provider::clear()
{
    std::unordered_map<std::string, std::shared_ptr<const std::string>> images;
    std::map<Store::Picture_key, QImage> pictures;
    std::map<Store::Picture_key, std::vector<Store::Done>> under_way;
    {
        const std::lock_guard<std::mutex> lock(store_->mutex);
        images.swap(store_->images);
        pictures.swap(store_->pictures);
        under_way.swap(store_->under_way);
        store_->given_up.clear();
        store_->asked.clear();
        ++store_->clears;
    }
    // Who waited for a drawing of the old list gets nothing drawn.
    for (const auto& waiting : under_way)
        for (const auto& done : waiting.second)
            done(filled(QSize(waiting.first.second.first, waiting.first.second.second), Qt::transparent));
    under_way.clear();
    images.clear();
    pictures.clear();
    give_back_freed_memory();
}

std::string Svg_image_provider::versioned_id(const std::string& id)
{
    const std::lock_guard<std::mutex> lock(store_->mutex);
    // Two versions per clear: before and after the id's registration.
    const std::uint64_t version = store_->clears * 2 + (store_->images.count(id) != 0 ? 1 : 0);
    return id + "?v=" + std::to_string(version);
}

bool Svg_image_provider::is_valid_svg(const std::string& svg)
{
    return svg_icon_within_bounds(svg);
}

QImage Svg_image_provider::known_image(const std::string& key, QSize requested_size)
{
    const QSize size = svg_icon_size(requested_size);
    const std::pair<std::string, std::pair<int, int>> asked{key, {size.width(), size.height()}};
    std::uint64_t generation = 0;
    {
        const std::lock_guard<std::mutex> lock(store_->mutex);
        if (!store_->asked.insert(asked).second)
            return store_->known_picture(store_->text_of(key), size);
        generation = store_->clears;
    }
    // The picture when it is known before draw returns, else image_ready
    // tells when it is there.
    struct Answer
    {
        std::mutex mutex;
        bool returned = false;
        QImage image;
    };
    const auto answer = std::make_shared<Answer>();
    const std::shared_ptr<Store> store = store_;
    Store::draw(store_, key, size,
                [store, asked, generation, answer](const QImage& image)
                {
                    {
                        const std::lock_guard<std::mutex> lock(answer->mutex);
                        if (!answer->returned)
                        {
                            answer->image = image;
                            return;
                        }
                    }
                    const std::lock_guard<std::mutex> lock(store->mutex);
                    Svg_image_provider* const owner = store->owner;
                    if (store->clears != generation || owner == nullptr)
                        return;
                    const QString key = QString::fromStdString(asked.first);
                    QMetaObject::invokeMethod(
                        owner, [owner, key] { emit owner->image_ready(key); }, Qt::QueuedConnection);
                });
    const std::lock_guard<std::mutex> lock(answer->mutex);
    answer->returned = true;
    return answer->image;
}

QImage Svg_image_provider::requestImage(const QString& id, QSize* size, const QSize& requested_size)
{
    return guarded(
        "Svg_image_provider::requestImage", QImage(),
        [&]
        {
            const std::string key = key_of(id);
            const QSize drawn = svg_icon_size(requested_size);
            if (size != nullptr)
                *size = drawn;
            if (on_gui_thread())
            {
                const QImage image = known_image(key, drawn);
                return image.isNull() ? filled(drawn, Qt::transparent) : image;
            }
            auto promise = std::make_shared<std::promise<QImage>>();
            std::future<QImage> picture = promise->get_future();
            Store::draw(store_, key, drawn, [promise](const QImage& image) { promise->set_value(image); });
            // The deadline hands an outcome over; the margin is for a loaded machine.
            if (picture.wait_for(svg_icon_deadline + std::chrono::seconds(1)) != std::future_status::ready)
                return placeholder_picture(drawn);
            return picture.get();
        });
}

QQuickImageResponse* Svg_image_provider::requestImageResponse(const QString& id, const QSize& requested_size)
{
    auto* const response = new Icon_response;
    guarded("Svg_image_provider::requestImageResponse",
            [&]
            {
                const std::shared_ptr<Icon_response::Handle> handle = response->handle();
                Store::draw(store_, key_of(id), requested_size,
                            [handle](const QImage& image) { Icon_response::hand(handle, image); });
            });
    return response;
}

Shared_image_provider::Shared_image_provider(std::shared_ptr<Svg_image_provider> provider)
    : provider_(std::move(provider))
{
}

QQuickImageResponse* Shared_image_provider::requestImageResponse(const QString& id,
                                                                 const QSize& requested_size)
{
    return provider_->requestImageResponse(id, requested_size);
}

} // namespace keldo::gui::util
