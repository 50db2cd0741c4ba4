#include "platform/win/ShellApi.h"

#include "platform/rtl/SysUtils.h"

#include <QDesktopServices>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace {

std::function<intptr_t(const ShellRequest&)>& ShellOverride() {
    static std::function<intptr_t(const ShellRequest&)> f;
    return f;
}

constexpr int QueryTimeoutMs = 3000;

// The desktop launcher starts even when nothing can open the target and fails later, unseen;
// its handler table is asked first. Where the table cannot be asked, the launch decides.
bool DesktopHasHandler(const QString& mimeType) {
    const QString query = QStandardPaths::findExecutable("xdg-mime");
    if (query.isEmpty()) return true;
    QProcess process;
    process.start(query, {"query", "default", mimeType});
    if (!process.waitForFinished(QueryTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return true;
    return !process.readAllStandardOutput().trimmed().isEmpty();
}

intptr_t OpenWithDesktop(const QUrl& url, const QString& mimeType) {
    if (!DesktopHasHandler(mimeType)) return SE_ERR_NOASSOC;
    return QDesktopServices::openUrl(url) ? ShellSuccess : SE_ERR_NOASSOC;
}

bool IsAddress(const QString& file) {
    const QUrl url(file);
    return url.isValid() && url.scheme().size() > 1 && !QFileInfo::exists(file);
}

} // namespace

intptr_t ShellExecute(QWidget*, const std::string& verb, const std::string& file,
                      const std::string& parameters, const std::string& directory,
                      int showCommand) {
    if (ShellOverride()) return ShellOverride()({verb, file, parameters, directory, showCommand});
    const QString target = QString::fromStdString(file);
    if (IsAddress(target)) {
        const QUrl url(target);
        return OpenWithDesktop(url, "x-scheme-handler/" + url.scheme());
    }

    const QFileInfo info(target);
    if (!info.exists()) return SE_ERR_FNF;
    if (info.isFile() && info.isExecutable()) {
        const QStringList args = QString::fromStdString(parameters).split(' ', Qt::SkipEmptyParts);
        return QProcess::startDetached(info.absoluteFilePath(), args,
                                       QString::fromStdString(directory))
                   ? ShellSuccess
                   : SE_ERR_NOASSOC;
    }
    return OpenWithDesktop(QUrl::fromLocalFile(info.absoluteFilePath()),
                           QMimeDatabase().mimeTypeForFile(info).name());
}

void SetShellExecuteOverride(std::function<intptr_t(const ShellRequest&)> shell) {
    ShellOverride() = std::move(shell);
}

namespace {

constexpr std::string_view FileScheme = "file:";
constexpr std::string_view LocalHost = "localhost";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a file URL, percent-decoded to the bytes the name has on the disk; empty when
// Uri names no file of this computer. Qt's own decoding makes text of it, and a name that is
// not UTF-8 then names another file.
std::string LocalPath(std::string_view uri) {
    if (!SameText(uri.substr(0, FileScheme.size()), FileScheme)) return {};
    std::string_view rest = uri.substr(FileScheme.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        const size_t slash = rest.find('/', 2);
        if (slash == std::string_view::npos) return {};
        const std::string_view host = rest.substr(2, slash - 2);
        if (!host.empty() && !SameText(host, LocalHost)) return {};
        rest = rest.substr(slash);
    }
    if (!rest.starts_with('/')) return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        const bool escaped = rest[i] == '%' && i + 2 < rest.size() && HexDigit(rest[i + 1]) >= 0 &&
                             HexDigit(rest[i + 2]) >= 0;
        if (!escaped) {
            path += rest[i];
            continue;
        }
        path += static_cast<char>(HexDigit(rest[i + 1]) * 16 + HexDigit(rest[i + 2]));
        i += 2;
    }
    // No file name holds a zero byte.
    return path.find('\0') == std::string::npos ? path : std::string();
}

} // namespace

std::string DroppedFile(const QMimeData& data) {
    if (!data.hasUrls()) return {};
    // text/uri-list: one URI a line, lines ending in CR LF, "#" starting a comment.
    const QByteArray list = data.data("text/uri-list");
    for (const QByteArray& line : list.split('\n')) {
        const QByteArray uri = line.trimmed();
        if (uri.isEmpty() || uri.startsWith('#')) continue;
        if (std::string path = LocalPath(std::string_view(uri.constData(), uri.size()));
            !path.empty())
            return path;
    }
    return {};
}

namespace {

void AcceptAsCopy(QDropEvent& event) {
    event.setDropAction(Qt::CopyAction);
    event.accept();
}

} // namespace

void AcceptFileDrag(QDragMoveEvent& event) {
    if (event.mimeData() != nullptr && !DroppedFile(*event.mimeData()).empty()) AcceptAsCopy(event);
}

std::string AcceptFileDrop(QDropEvent& event) {
    if (event.mimeData() == nullptr) return {};
    std::string file = DroppedFile(*event.mimeData());
    if (!file.empty()) AcceptAsCopy(event);
    return file;
}

namespace {

// Sees the window's drag and drop events before the window does; a child of the window. A drop
// already on its way when the window stopped taking drops is refused too. OnDrop runs after the
// drop event has returned: the program the drag came from waits for the event's answer, and
// would wait while OnDrop works or shows a box.
class FileDropFilter final : public QObject {
public:
    FileDropFilter(QWidget& window, std::function<void(const std::string&)> onDrop)
        : QObject(&window), window_(window), onDrop_(std::move(onDrop)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            if (window_.acceptDrops()) AcceptFileDrag(static_cast<QDragMoveEvent&>(*event));
            return true;
        case QEvent::Drop:
            if (!window_.acceptDrops()) return true;
            if (std::string file = AcceptFileDrop(static_cast<QDropEvent&>(*event)); !file.empty())
                QMetaObject::invokeMethod(
                    this, [this, file = std::move(file)] { onDrop_(file); }, Qt::QueuedConnection);
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    const QWidget& window_;
    std::function<void(const std::string&)> onDrop_;
};

} // namespace

void AcceptDroppedFiles(QWidget& window, std::function<void(const std::string& file)> onDrop) {
    window.setAcceptDrops(true);
    window.installEventFilter(new FileDropFilter(window, std::move(onDrop)));
}
