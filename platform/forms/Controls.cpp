/*
 * Adapts Qt widgets to the forms' controls. TImage paints its picture's bitmap and turns Qt mouse
 * events into signals that carry a button, a TShiftState and coordinates. TRadioGroup rebuilds its
 * buttons whenever items or columns change and keeps one selected index. TTrackBar and
 * TSpeedButton add change and group behaviour to a slider and a tool button. Changes reach
 * handlers as Click or Change signals.
 */
#include "platform/forms/Controls.h"

#include "platform/forms/BitmapImage.h"
#include "platform/forms/Forms.h"
#include "platform/graphics/Bitmap.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>

// ssDouble is never set here.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier) s |= ssShift;
    if (modifiers & Qt::AltModifier) s |= ssAlt;
    if (modifiers & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

namespace {
// Any button other than right or middle, including none, reports as left.
TMouseButton ButtonOf(Qt::MouseButton b) {
    if (b == Qt::RightButton) return mbRight;
    if (b == Qt::MiddleButton) return mbMiddle;
    return mbLeft;
}
} // namespace

// --- TImage

TImage::TImage(QWidget* parent) : QWidget(parent) {
    // Moves arrive without a button held too, as the platform sends them.
    setMouseTracking(true);
    // Without opaque painting Qt fills the background first, so it shows wherever the picture does
    // not, or everywhere when nothing is drawn.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

TImage::~TImage() = default;

void TImage::SetStretch(bool value) {
    stretch_ = value;
    update();
}

void TImage::paintEvent(QPaintEvent* event) {
    const TGraphic* graphic = picture_.Graphic();
    const auto* bitmap = dynamic_cast<const TBitmap*>(graphic);
    // Graphics that are not a non-empty TBitmap draw nothing.
    if (bitmap == nullptr || bitmap->Empty()) return;
    QPainter painter(this);
    if (stretch_) {
        painter.drawImage(rect(), BitmapToQImage(*bitmap));
        return;
    }
    // Only the exposed part is handed over: a large picture is mostly outside the view. A frame
    // exposes the small rectangles its drops changed, which 24-bit pictures paint one by one.
    const QRect picture(0, 0, bitmap->Width(), bitmap->Height());
    // Other formats convert only the bounding rectangle of the exposed region. A 640 x 480 picture
    // exposed at (600, 400, 100, 100) converts (600, 400, 40, 80).
    if (bitmap->PixelFormat() != pf24bit) {
        const QRect exposed = event->rect() & picture;
        if (!exposed.isEmpty())
            painter.drawImage(exposed.topLeft(), BitmapToQImage(*bitmap, exposed));
        return;
    }
    for (const QRect& part : event->region()) {
        const QRect exposed = part & picture;
        if (!exposed.isEmpty())
            painter.drawImage(exposed.topLeft(), BitmapToQImage(*bitmap, exposed));
    }
}

void TImage::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    Guarded([&] {
        emit MouseDown(ButtonOf(event->button()),
                       ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
    });
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    Guarded(
        [&] { emit MouseMove(ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y()); });
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    Guarded([&] {
        emit MouseUp(ButtonOf(event->button()), ShiftStateOf(event->modifiers(), event->buttons()),
                     p.x(), p.y());
    });
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
    // The platform sends a press before the double click too.
    mousePressEvent(event);
    Guarded([&] { emit DblClick(); });
}

// --- TRadioGroup

TRadioGroup::TRadioGroup(QWidget* parent)
    : QGroupBox(parent), group_(new QButtonGroup(this)), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(6, 2, 4, 2);
    grid_->setSpacing(0);
    // A click on the button already selected emits nothing, so Click always means a new index.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == itemIndex_) return;
        itemIndex_ = id;
        emit Click();
    });
}

void TRadioGroup::SetItems(const QStringList& items) {
    items_ = items;
    Rebuild();
}

void TRadioGroup::SetColumns(int value) {
    columns_ = std::max(1, value);
    Rebuild();
}

QRadioButton* TRadioGroup::Button(int index) const {
    return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[index] : nullptr;
}

void TRadioGroup::Rebuild() {
    // Deleting a button also takes it out of the group and the grid, so only the new buttons
    // remain.
    for (QRadioButton* b : buttons_)
        delete b;
    buttons_.clear();
    const int n = Count();
    // Buttons fill each column top to bottom. 5 items in 2 columns give 3 rows, and item 3 lands
    // in row 0, column 1. rows is 0 only when there are no items.
    const int rows = (n + columns_ - 1) / columns_;
    for (int i = 0; i < n; ++i) {
        auto* b = new QRadioButton(items_[i], this);
        b->setFocusPolicy(Qt::TabFocus);
        group_->addButton(b, i);
        grid_->addWidget(b, rows > 0 ? i % rows : 0, rows > 0 ? i / rows : 0);
        buttons_.push_back(b);
    }
    // An index beyond the new items falls to the last one, or to -1 when there are none. No Click
    // is emitted for this.
    if (itemIndex_ >= n) itemIndex_ = n - 1;
    ShowIndex();
}

void TRadioGroup::SetItemIndex(int value) {
    // With no items the range is -1 .. -1. Click fires for changes made by the program as well.
    value = std::clamp(value, -1, Count() - 1);
    if (value == itemIndex_) return;
    itemIndex_ = value;
    ShowIndex();
    emit Click();
}

void TRadioGroup::ShowIndex() {
    // An exclusive group keeps one button checked, so exclusivity is lifted while the buttons are
    // set. This lets index -1 clear them all.
    group_->setExclusive(false);
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i)
        buttons_[i]->setChecked(i == itemIndex_);
    group_->setExclusive(true);
}

// --- TTrackBar

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::TicksBelow);
    setPageStep(1);
    // valueChanged fires only on an actual change, so a repeated or clamped setValue emits no
    // Change.
    connect(this, &QSlider::valueChanged, this, [this](int) { emit Change(); });
}

// --- TSpeedButton

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(false);
    connect(this, &QToolButton::toggled, this, [this](bool on) {
        // Going down puts the group's other buttons up.
        if (on) PutOthersUp();
    });
    // A button of a group cannot be put up by clicking it again.
    connect(this, &QToolButton::clicked, this, [this](bool) {
        // The click has already unchecked it, so checking it again keeps it down and runs the
        // toggled handler once more.
        if (groupIndex_ > 0 && !isChecked()) setChecked(true);
    });
}

void TSpeedButton::SetGroupIndex(int value) {
    groupIndex_ = value;
    // Only grouped buttons are checkable. Others report Down from their pressed state, and SetDown
    // ignores them.
    setCheckable(value > 0);
}

bool TSpeedButton::Down() const {
    return isCheckable() ? isChecked() : isDown();
}

void TSpeedButton::SetDown(bool value) {
    if (!isCheckable()) return;
    setChecked(value);
}

void TSpeedButton::Click() {
    // Emits the signal directly, so it neither toggles the button nor depends on its being
    // enabled.
    emit clicked(isChecked());
}

void TSpeedButton::PutOthersUp() {
    if (groupIndex_ <= 0 || parentWidget() == nullptr) return;
    // Only direct children of the same parent that share the group index are put up.
    for (auto* other : parentWidget()->findChildren<TSpeedButton*>(Qt::FindDirectChildrenOnly))
        if (other != this && other->groupIndex_ == groupIndex_) other->setChecked(false);
}
