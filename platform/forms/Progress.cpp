/*
 * Shows the progress window of a long step and lets window messages through while it runs.
 * ShowProgressWindow picks one of three windows: a factory installed through
 * SetProgressWindowOverride, a window that shows nothing when there is no application object, or a
 * Qt window holding a label, an abort button and a bar. The owner is filled in from the dialogs
 * facade before any factory sees the request. ProcessMessages and the busy pointer likewise do
 * nothing without an application object.
 */
#include "platform/forms/Progress.h"

#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

namespace {

// Function-local static, so it is built on first use; it stays empty until an override is
// installed.
ProgressWindowFactory& Override() {
    static ProgressWindowFactory factory;
    return factory;
}

// Pixel layout of the window: the button is centred at (200 - 72) / 2 = 64 from the left edge, the
// bar at (200 - 160) / 2 = 20.
constexpr int ClientWidth = 200;
constexpr int ClientHeight = 80;
constexpr int TextTop = 8;
constexpr int BarTop = 24;
constexpr int ButtonTop = 48;
constexpr int ButtonWidth = 72;
constexpr int ButtonHeight = 24;
constexpr int BarWidth = 160;
constexpr int BarHeight = 16;

// A plain window over the window it belongs to: a label, the abort button and the bar, created
// in that order with the names the class library gives them. It stays above its owner, which
// keeps taking input (the stop of a make, the list).
class TQtProgressWindow final : public TProgressWindow {
public:
    TQtProgressWindow(const ProgressRequest& request, ProgressAbort onAbort)
        : form_(new QWidget(request.owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)) {
        QWidget& form = *form_;
        form.setWindowTitle(QString::fromStdString(request.caption));
        form.setFixedSize(ClientWidth, ClientHeight);

        auto* label = new QLabel(QString::fromStdString(request.text), &form);
        label->setObjectName("Label1");
        label->move(TextTop, TextTop);
        label->adjustSize();

        auto* abort = new QPushButton(QString::fromStdString(request.abortText), &form);
        abort->setObjectName("Abort1");
        abort->setGeometry((ClientWidth - ButtonWidth) / 2, ButtonTop, ButtonWidth, ButtonHeight);
        // Guarded sends an exception from the abort handler to the default error box instead of
        // letting it out of Qt's signal dispatch.
        QObject::connect(abort, &QPushButton::clicked, &form,
                         [onAbort = std::move(onAbort)] { Guarded([&] { onAbort(); }); });

        bar_ = new QProgressBar(&form);
        bar_->setObjectName("ProgressBar1");
        bar_->setGeometry((ClientWidth - BarWidth) / 2, BarTop, BarWidth, BarHeight);
        bar_->setRange(0, 100);
        bar_->setValue(0);

        PlaceOver(form, request.owner);
        form.show();
    }

    // Gone already when its owner went first and took it along.
    ~TQtProgressWindow() override { delete form_; }

    // form_ reads null once the owner has destroyed the form, and bar_, its child, went with it.
    // repaint paints at once, since a long step may not return to the message loop before its next
    // position.
    void SetPosition(int percent) override {
        if (form_ == nullptr) return;
        bar_->setValue(percent);
        form_->repaint();
    }

private:
    QPointer<QWidget> form_;
    QProgressBar* bar_ = nullptr;
};

class TNoProgressWindow final : public TProgressWindow {
public:
    void SetPosition(int /*percent*/) override {}
};

} // namespace

std::unique_ptr<TProgressWindow> ShowProgressWindow(const ProgressRequest& request,
                                                    ProgressAbort onAbort) {
    if (Override() == nullptr && Application == nullptr)
        return std::make_unique<TNoProgressWindow>();
    ProgressRequest owned = request;
    if (owned.owner == nullptr) owned.owner = DialogOwner();
    // A factory sees the owner already filled in.
    if (Override()) return Override()(owned, std::move(onAbort));
    return std::make_unique<TQtProgressWindow>(owned, std::move(onAbort));
}

void SetProgressWindowOverride(ProgressWindowFactory factory) {
    Override() = std::move(factory);
}

void ProcessMessages() {
    if (Application != nullptr) Application->ProcessMessages();
}

// Both ends check the application object, so a construction and its destruction either both push
// and pop the override cursor or both do nothing.
TBusyCursor::TBusyCursor() {
    if (Application != nullptr) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor() {
    if (Application != nullptr) QGuiApplication::restoreOverrideCursor();
}
