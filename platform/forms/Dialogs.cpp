/*
 * Shows message boxes and file dialogs. Once SetDialogAnswerer has set a function, each
 * DialogRequest goes to that function instead, and its answer is returned without showing
 * anything. Public helpers build a request, pick an owner through DialogOwner, then call either
 * the answerer or ShowMessageBox / ShowFileDialog. Both dialog classes call PlaceOver from
 * showEvent, so each opens centred over its owner's window on that window's screen. QtNameFilters
 * turns a "description|patterns" filter into Qt's ";;" name filters, and LoadPreview fills the
 * picture panel of file dialogs that ask for one.
 */
#include "platform/forms/Dialogs.h"

#include "platform/forms/BitmapImage.h"
#include "platform/forms/Forms.h"
#include "platform/graphics/Bitmap.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/ShellApi.h"
#include "platform/win/WinBase.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Empty until SetDialogAnswerer gives it a function. Being a function-local static, it exists from
// its first use.
DialogAnswerer& Answerer() {
    static DialogAnswerer f;
    return f;
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    // Any other type shows no icon.
    default:
        return QMessageBox::NoIcon;
    }
}

// A message box placed over its owner once it has taken its size, which it does when shown.
class TMessageBox : public QMessageBox {
public:
    // The box starts without buttons, and ShowMessageBox adds them.
    explicit TMessageBox(const DialogRequest& request)
        : QMessageBox(IconOf(request.type), QString::fromStdString(request.caption),
                      QString::fromStdString(request.text), NoButton, request.owner) {}

protected:
    void showEvent(QShowEvent* event) override {
        // The base showEvent runs first, so the box has its final size when PlaceOver centres it.
        QMessageBox::showEvent(event);
        PlaceOver(*this, parentWidget());
    }
};

int ShowMessageBox(const DialogRequest& request) {
    TMessageBox box(request);
    struct Pair {
        TMsgDlgButtons ours;
        QMessageBox::StandardButton qt;
        int result;
    };
    // Buttons are added in this fixed order, whatever order the flags have. The default is set
    // only when defaultButton equals one flag exactly, so 0 leaves Qt's own choice.
    static constexpr Pair pairs[] = {{mbYes, QMessageBox::Yes, mrYes},
                                     {mbNo, QMessageBox::No, mrNo},
                                     {mbOK, QMessageBox::Ok, mrOk},
                                     {mbCancel, QMessageBox::Cancel, mrCancel}};
    for (const Pair& p : pairs) {
        if ((request.buttons & p.ours) == 0) continue;
        box.addButton(p.qt);
        if (request.defaultButton == p.ours) box.setDefaultButton(p.qt);
    }
    // exec returns the standard button clicked. Any result missing from the table counts as
    // mrCancel.
    const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const Pair& p : pairs)
        if (clicked == p.qt) return p.result;
    return mrCancel;
}

constexpr int PreviewSide = 160;

// The picture shrunk to fit Width x Height, and its own size; a null image when unreadable.
QImage LoadPreview(const std::string& fileName, int width, int height, QSize& original) {
    original = {};
    TBitmap bitmap;
    // Any failure to load or convert lands in the catch and yields a null image, with original
    // left empty.
    try {
        TPicture picture;
        picture.LoadFromFile(fileName);
        bitmap.Assign(picture.Graphic());
        bitmap.SetPixelFormat(pf24bit);
    } catch (...) {
        return {};
    }
    if (bitmap.Empty()) return {};
    original = {bitmap.Width(), bitmap.Height()};
    // copy gives the image pixels of its own, apart from bitmap, which ends with this function.
    const QImage image = BitmapToQImage(bitmap).copy();
    // A picture that fits keeps its size, and a larger one shrinks to the same shape. 640 x 480 in
    // 160 x 160 becomes 160 x 120.
    if (image.width() <= width && image.height() <= height) return image;
    return image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// A panel beside the file list that shows the current picture and its size.
void AddPicturePreview(QFileDialog& dialog) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    // Without a grid layout the dialog stays as it is.
    if (grid == nullptr) return;
    auto* panel = new QWidget(&dialog);
    auto* column = new QVBoxLayout(panel);
    auto* picture = new QLabel(panel);
    picture->setFixedSize(PreviewSide, PreviewSide);
    picture->setAlignment(Qt::AlignCenter);
    picture->setFrameShape(QFrame::StyledPanel);
    auto* size = new QLabel(panel);
    size->setAlignment(Qt::AlignCenter);
    column->addWidget(picture);
    column->addWidget(size);
    column->addStretch();
    // The panel takes a new column to the right of the existing ones and spans every row.
    grid->addWidget(panel, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(
        &dialog, &QFileDialog::currentChanged, panel, [picture, size](const QString& path) {
            QSize original;
            const QImage image =
                LoadPreview(path.toStdString(), PreviewSide, PreviewSide, original);
            // An unreadable or non-picture file clears both labels.
            picture->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
            size->setText(
                image.isNull()
                    ? QString()
                    : QStringLiteral("(%1 x %2)").arg(original.width()).arg(original.height()));
        });
}

// Qt adds the default suffix to a typed name before it looks whether that names a folder (and
// looks in the working directory, not the dialog's): "clips" and Enter would save "clips.avi"
// beside the folder. Here a typed name of a folder opens it, as in every file dialog, and the
// name the dialog started with comes back for the file.
class TFileDialog : public QFileDialog {
public:
    TFileDialog(QWidget* parent, const QString& caption, const QString& directory)
        : QFileDialog(parent, caption, directory) {}
    void SetStartName(const QString& name) {
        startName_ = name;
        if (!name.isEmpty()) selectFile(name);
    }
    void accept() override {
        // The edit is found by Qt's object name for the typed name. Without it, in open mode or
        // with nothing typed, the dialog accepts as usual.
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (acceptMode() == AcceptSave && edit != nullptr && !edit->text().isEmpty()) {
            // The typed text is resolved against the dialog's current directory, not the working
            // directory.
            const QFileInfo typed(QDir(directory()).absoluteFilePath(edit->text()));
            if (typed.isDir()) {
                setDirectory(typed.absoluteFilePath());
                // The start name goes back into the edit, so the user can still save under it.
                edit->setText(startName_);
                return;
            }
        }
        QFileDialog::accept();
    }

protected:
    void showEvent(QShowEvent* event) override {
        // The base showEvent runs first, so PlaceOver centres the dialog at its shown size.
        QFileDialog::showEvent(event);
        PlaceOver(*this, parentWidget());
    }

private:
    QString startName_;
};

DialogAnswer ShowFileDialog(const DialogRequest& request) {
    const QStringList filters =
        QString::fromStdString(QtNameFilters(request.filter)).split(";;", Qt::SkipEmptyParts);
    TFileDialog dialog(request.owner, QString::fromStdString(request.caption),
                       QString::fromStdString(request.initialDir));
    if (request.picturePreview) {
        // The preview panel goes into Qt's own dialog layout, so the native dialog is turned off.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        AddPicturePreview(dialog);
    }
    dialog.setNameFilters(filters);
    // filterIndex counts from 1. A value outside the list leaves the choice to Qt.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    dialog.SetStartName(QString::fromStdString(request.fileName));
    if (request.kind == DialogRequest::SaveFile) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExt));
    } else {
        // Open requests accept only a file that exists.
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    DialogAnswer answer;
    // Only the first selected file comes back. A rejected dialog returns answer as constructed.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        answer.accepted = true;
        answer.fileName = dialog.selectedFiles().front().toStdString();
    }
    return answer;
}

} // namespace

void SetDialogAnswerer(DialogAnswerer answerer) {
    // Every caller tests the answerer before using it, so an empty one brings back real dialogs.
    Answerer() = std::move(answerer);
}

bool ScriptedAnswer(const DialogRequest& request, DialogAnswer& answer) {
    // Without an answerer, answer is left untouched and the caller shows the dialog itself.
    if (!Answerer()) return false;
    answer = Answerer()(request);
    return true;
}

QWidget* DialogOwner() {
    if (Application == nullptr) return nullptr;
    // A modal dialog that is already open owns the new one, so the new one stacks above it.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    QWidget* window = QApplication::activeWindow();
    // Climbs from the active window through each parent's top-level window to the outermost one.
    // With no active window, the main form owns the dialog.
    while (window != nullptr && window->parentWidget() != nullptr)
        window = window->parentWidget()->window();
    return window != nullptr ? window : Application->MainForm();
}

void PlaceOver(QWidget& window, const QWidget* owner) {
    const QWidget* over = owner != nullptr ? owner->window() : nullptr;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (over != nullptr) {
        // The screen under the owner's centre comes first, then the owner's own screen, then the
        // primary one. With no screen at all, the window stays where it is.
        const QScreen* under = QGuiApplication::screenAt(over->frameGeometry().center());
        screen = under != nullptr ? under : over->screen();
    }
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    // The desktop frames the window as it frames its owner.
    QMargins frame;
    if (over != nullptr) {
        const QRect outer = over->frameGeometry(), inner = over->geometry();
        // The margins between the owner's frame and its client area are added to the window's
        // size, so centring and clamping apply to the framed window.
        frame = {inner.left() - outer.left(), inner.top() - outer.top(),
                 outer.right() - inner.right(), outer.bottom() - inner.bottom()};
    }
    QRect placed(QPoint(), window.size().grownBy(frame));
    placed.moveCenter(over != nullptr ? over->frameGeometry().center() : area.center());
    // Wholly on the screen; one larger than the work area keeps its title bar on it.
    placed.moveLeft(
        std::max(area.left(), std::min(placed.left(), area.right() + 1 - placed.width())));
    // Each axis clamps the same way. On an area 1920 wide starting at 0, a framed width of 2000 at
    // left -40 gives min -80 and then max 0, so the left edge and title bar stay on screen.
    placed.moveTop(
        std::max(area.top(), std::min(placed.top(), area.bottom() + 1 - placed.height())));
    // For a window, move sets the frame's top-left, which matches the frame-sized rectangle.
    window.move(placed.topLeft());
}

namespace {

int ShowMessage(QWidget* owner, const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                const std::string& caption, TMsgDlgButtons defaultButton) {
    DialogRequest request;
    request.kind = DialogRequest::Message;
    // An empty caption takes the application's title when there is an application.
    request.caption = caption.empty() && Application != nullptr ? Application->Title : caption;
    request.text = text;
    request.type = type;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    request.owner = owner != nullptr ? owner : DialogOwner();
    // With an answerer set, only its modalResult counts and no box is shown.
    if (Answerer()) return Answerer()(request).modalResult;
    return ShowMessageBox(request);
}

} // namespace

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
               const std::string& caption) {
    // Default button 0 leaves the default to the message box.
    return ShowMessage(nullptr, text, type, buttons, caption, 0);
}

bool AskYesNo(const std::string& text) {
    MessageBeep(MB_ICONQUESTION);
    return MessageDlg(text, mtConfirmation, mbYesNo) == mrYes;
}

bool AskYesNoDefaultNo(const std::string& text) {
    MessageBeep(MB_ICONQUESTION);
    // No is the default, so Enter declines.
    return ShowMessage(nullptr, text, mtConfirmation, mbYesNo, {}, mbNo) == mrYes;
}

void NoticeBox(const std::string& text) {
    MessageBeep(MB_ICONASTERISK);
    MessageDlg(text, mtInformation, mbOK);
}

void InformationBox(const std::string& text) {
    MessageDlg(text, mtInformation, mbOK);
}
void WarningBox(const std::string& text) {
    MessageDlg(text, mtWarning, mbOK);
}
void ErrorBox(const std::string& text) {
    MessageDlg(text, mtError, mbOK);
}

void ShellOpen(QWidget* owner, const std::string& target) {
    // The shell's results up to 32 are failures.
    constexpr intptr_t ShellFailureLimit = 32;
    // The failure notice goes through ShowMessage, so an answerer receives it as well.
    if (ShellExecute(owner, "Open", target, "", "", SW_SHOW) <= ShellFailureLimit)
        ShowMessage(owner,
                    Format("%s を開けませんでした.\r\n開くためのアプリケーションが見つからないか, "
                           "起動できません.",
                           target),
                    mtInformation, mbOK, {}, 0);
}

namespace {

// "*.a;*.b" or "*.a *.b" as its patterns.
std::vector<std::string> SplitPatterns(const std::string& text) {
    std::vector<std::string> patterns;
    size_t s = 0;
    while (s < text.size()) {
        // Semicolons and spaces both separate, and empty pieces are skipped: "*.a; *.b" gives
        // "*.a" and "*.b".
        size_t end = text.find_first_of("; ", s);
        if (end == std::string::npos) end = text.size();
        if (end > s) patterns.push_back(text.substr(s, end - s));
        s = end + 1;
    }
    return patterns;
}

// Qt shows the patterns after the description: a description that already ends with them
// ("AVI ファイル (*.avi)") gives up its own copy.
std::string BareDescription(const std::string& description,
                            const std::vector<std::string>& patterns) {
    const size_t open = description.rfind('(');
    // The trailing parentheses must hold exactly the filter's patterns, in the same order.
    // Otherwise the description is kept whole.
    if (description.empty() || description.back() != ')' || open == std::string::npos ||
        SplitPatterns(description.substr(open + 1, description.size() - open - 2)) != patterns)
        return description;
    const std::string head = description.substr(0, open);
    // Trailing spaces before the parenthesis are removed. A description that was only the
    // parenthesis becomes empty, since npos + 1 wraps to 0.
    return head.substr(0, head.find_last_not_of(' ') + 1);
}

} // namespace

std::string QtNameFilters(const std::string& filter) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Using <= lets a trailing '|' add an empty last part, so "A|" still pairs "A" with empty
    // patterns and gives "A ()".
    while (start <= filter.size()) {
        const size_t bar = filter.find('|', start);
        parts.push_back(
            filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::string out;
    // Parts pair as a description followed by its patterns, and an odd last part is dropped. "AVI
    // (*.avi)|*.avi|All|*.*" gives "AVI (*.avi);;All (*.*)".
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::vector<std::string> patterns = SplitPatterns(parts[i + 1]);
        std::string joined;
        for (const std::string& p : patterns)
            joined += (joined.empty() ? "" : " ") + p;
        const std::string description = BareDescription(parts[i], patterns);
        if (!out.empty()) out += ";;";
        // An empty description leaves only the patterns in parentheses.
        out += description + (description.empty() ? "(" : " (") + joined + ")";
    }
    return out;
}

QImage PicturePreview(const std::string& fileName, int width, int height) {
    QSize original;
    // The picture's original size is discarded.
    return LoadPreview(fileName, width, height, original);
}

bool TOpenDialog::Execute(QWidget* parent) {
    DialogRequest request;
    request.kind = Kind();
    request.caption = Title;
    request.filter = Filter;
    request.filterIndex = FilterIndex;
    request.initialDir = InitialDir;
    request.fileName = FileName;
    request.defaultExt = DefaultExt;
    request.picturePreview = ShowsPicture();
    request.owner = parent != nullptr ? parent : DialogOwner();
    // When an answerer is set, it replaces the dialog entirely.
    const DialogAnswer answer = Answerer() ? Answerer()(request) : ShowFileDialog(request);
    // FileName changes only on acceptance, so a cancelled dialog keeps the previous name.
    if (answer.accepted) FileName = answer.fileName;
    return answer.accepted;
}
