// The QML image provider of SVG icons that models register under ids
// (component icons, system icons): "image://<provider id>/<id>".
#pragma once

#include <QObject>
#include <QQuickAsyncImageProvider>

#include <memory>
#include <string>

namespace keldo::gui::util
{

// The icons come from outside, so none is drawn on the caller's thread: each
// is drawn on the icon workers under their deadline (svg_icon_drawing.h), and
// one not drawn by then is shown as the placeholder (a magenta square) and
// not drawn again. QML asks asynchronously; a caller on the GUI thread never
// waits (requestImage); any other caller waits at most until the deadline.
// Called on QML's image threads while the GUI thread registers: every
// registration, lookup and clear takes one lock.
class Svg_image_provider : public QObject, public QQuickAsyncImageProvider
{
    Q_OBJECT

  public:
    Svg_image_provider();
    ~Svg_image_provider() override;

    // The first registration of an id wins; an empty id is ignored; empty
    // SVG text registers a magenta square. The text is checked (is_valid_svg)
    // on a worker, once, when it is first drawn.
    void add_image(const std::string& id, const std::string& svg);
    // The same with text that the caller shares and never changes (an
    // icon inside a description): not copied.
    void add_image(const std::string& id, std::shared_ptr<const std::string> svg);
    // Forgets every registration and every picture drawn of them.
    void clear();

    // The id followed by "?v=" and its version, which changes when what the
    // id draws may change (its first registration, a clear): a picture
    // requested under it may be cached and shared by every item that shows it.
    std::string versioned_id(const std::string& id);

    // The id is percent-decoded and its version ignored; a size of 0 or less
    // is 512 (svg_icon_size bounds it). An unknown id draws a question mark,
    // text that is no SVG a transparent image. On the GUI thread: the
    // picture drawn before, or a transparent one while it is drawn, and
    // image_ready tells when it is there.
    QImage requestImage(const QString& id, QSize* size, const QSize& requested_size) override;
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requested_size) override;

    // The picture of the key (the decoded id) at the size when it is known
    // (drawn, refused or given up), else a null image while it is drawn;
    // image_ready(key) follows. Never waits.
    QImage known_image(const std::string& key, QSize requested_size);

    // Whether the text is within the icon bounds (svg_render.h) and
    // well-formed XML.
    static bool is_valid_svg(const std::string& svg);

  signals:
    // A picture asked for through known_image is there; emitted on the
    // provider's thread.
    void image_ready(const QString& key);

  private:
    // Shared with the drawings under way, which may end after the provider.
    struct Store;
    std::shared_ptr<Store> store_;
};

// What a QML engine is given: it deletes its providers, while the models
// that fill a provider keep theirs. This one forwards to a shared provider.
class Shared_image_provider : public QQuickAsyncImageProvider
{
  public:
    explicit Shared_image_provider(std::shared_ptr<Svg_image_provider> provider);

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requested_size) override;

  private:
    std::shared_ptr<Svg_image_provider> provider_;
};

} // namespace keldo::gui::util
