// Drops as the window system delivers them: the bytes of a text/uri-list, not Qt's URLs.
#pragma once

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <string>
#include <utility>

namespace test_support {

// The file URL of Path, every byte of it that a URL may not hold as it is percent-encoded.
inline QByteArray FileUri(const std::string& path) {
    return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/");
}

// A text/uri-list as a drop from another program holds it: these bytes, as they came. Qt's own
// mime data would read them into URLs and write them out again.
class RawUriList final : public QMimeData {
public:
    explicit RawUriList(QByteArray uris) : uris_(std::move(uris)) {}
    QStringList formats() const override { return {UriList}; }
    bool hasFormat(const QString& type) const override { return type == UriList; }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        return type == UriList ? QVariant(uris_) : QVariant();
    }

private:
    static constexpr const char* UriList = "text/uri-list";
    QByteArray uris_;
};

// The window takes the drag, then the drop of Uris; true when it accepted the drop.
inline bool DropUris(QWidget& window, const QByteArray& uris) {
    const RawUriList data(uris);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

} // namespace test_support
