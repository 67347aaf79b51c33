// The QML image provider of SVG icons that models register under ids
// (component icons, system icons): "image://<provider id>/<id>".
#pragma once

#include "keldo/gui/util/image_provider.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace keldo::gui::util
{

// Called on QML's image threads while the GUI thread registers: every
// registration, lookup and clear takes one lock, and each render loads a
// renderer of its own from the stored text.
class Svg_image_provider : public QObject, public Image_provider
{
    Q_OBJECT

  public:
    Svg_image_provider();

    // The first registration of an id wins; an empty id is ignored; empty
    // SVG text registers a magenta square. The text is checked here, once
    // (is_valid_svg), not at each request.
    void add_image(const std::string& id, const std::string& svg);
    void clear();

    // The id followed by "?v=" and its version, which changes when what the
    // id draws may change (its first registration, a clear): a picture
    // requested under it may be cached and shared by every item that shows it.
    std::string versioned_id(const std::string& id);

    // The id is percent-decoded and its version ignored; a size of 0 or less
    // is 512. An unknown id draws a question mark, text that is no SVG a
    // transparent image.
    QImage requestImage(const QString& id, QSize* size, const QSize& requested_size) override;

    // Whether the text is within the icon bounds (svg_render.h) and then
    // well-formed XML.
    static bool is_valid_svg(const std::string& svg);

  private:
    struct Icon
    {
        std::string svg;
        bool valid = false;
    };

    std::mutex mutex_;
    std::unordered_map<std::string, Icon> images_;
    std::uint64_t clears_ = 0;
};

// What a QML engine is given: it deletes its providers, while the models
// that fill a provider keep theirs. This one forwards to a shared provider.
class Shared_image_provider : public Image_provider
{
  public:
    explicit Shared_image_provider(std::shared_ptr<QQuickImageProvider> provider);

    QImage requestImage(const QString& id, QSize* size, const QSize& requested_size) override;

  private:
    std::shared_ptr<QQuickImageProvider> provider_;
};

} // namespace keldo::gui::util
