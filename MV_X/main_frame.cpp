// The window's side of the drop effect: the frame tick, emission from the cursor, the options
// handed to the simulation, and the emission spot.
#include "MV_X/main.h"
#include "common/Qmlib2002.h"
#include "platform/forms/Forms.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/System.h"
#include "platform/win/KeyState.h"
#include "platform/win/MMSystem.h"
#include "platform/win/WinBase.h"

#include <QCursor>
#include <QRect>
#include <QRegion>
#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A frame starts once the clock has passed the previous one by more than this.
constexpr uint32_t FrameInterval = 32;
constexpr int BytesPerPixel24 = 3;

// The same pixels inside Area of two 24-bit pictures of one size, row by row.
bool SamePixels24(const TBitmap& a, const TBitmap& b, const QRect& area) {
    const auto rowBytes = static_cast<size_t>(BytesPerPixel24) * static_cast<size_t>(area.width());
    for (int y = area.top(); y <= area.bottom(); ++y)
        if (std::memcmp(a.ScanLine(y) + BytesPerPixel24 * area.x(),
                        b.ScanLine(y) + BytesPerPixel24 * area.x(), rowBytes) != 0)
            return false;
    return true;
}

void CopyPixels24(TBitmap& dest, const TBitmap& src, const QRect& area) {
    ::CopyPixels24(dest, src, Rect(area.left(), area.top(), area.right() + 1, area.bottom() + 1));
}

} // namespace

// Reading the radio groups draws nothing, so the random order is the same however often.
TDropField& TMainForm::DropField() {
    TDropOptions& o = FDropField.Options;
    o.Amount = ui.RyouRadioGroup->ItemIndex();
    o.EmissionSpeed = ui.HassyaSokudoRadioGroup->ItemIndex();
    o.EmissionColor = ui.HEkiRadioGroup->ItemIndex();
    o.DripSpeed = ui.SitatariRadioGroup->ItemIndex();
    o.DripColor = ui.SitatariIroRadioGroup->ItemIndex();
    o.Traces = ui.EkiatoRadioGroup->ItemIndex() == 1;
    return FDropField;
}

void TMainForm::ClearDrops() {
    FDropField.ClearDrops();
    FAutoEmit = false;
}

int32_t TMainForm::EmitOriginX() const {
    return FPosX + 16 - FEkiBitmap->Width() / 2;
}
int32_t TMainForm::EmitOriginY() const {
    return FPosY + 16 - FEkiBitmap->Height() / 2;
}

void TMainForm::AutoEmit() {
    const TPoint screenPos = GetCursorPos();
    const QPoint p = ui.Image->mapFromGlobal(QPoint(screenPos.X, screenPos.Y));
    DropField().AutoEmit(p.x(), p.y(), EmitOriginX(), EmitOriginY());
}

// --- Frame tick

// The message loop waits for the next message or the next due frame instead of calling the
// handler again at once; the frames keep their timing. A picture without drops, automatic
// emission or recording changes only through a message, so after a frame that found it so the
// loop waits for the next message alone: the frames until then would draw nothing.
void TMainForm::AppIdle(TObject*, bool& Done) {
    Done = true;
    if (FMode != mdPlaying) return;
    // While Shift freezes the effect the key is looked at once a frame: it may come up
    // outside the window, where no message tells.
    if (GetKeyState(VK_SHIFT) < 0) return WakeForFrame(FrameInterval + 1);
    try {
        const uint32_t now = timeGetTime();
        if (!(now > FLastTick + FrameInterval))
            return WakeForFrame(std::min(FLastTick + FrameInterval + 1 - now, FrameInterval + 1));
        FLastTick = timeGetTime();
        RunFrame();
    } catch (...) {
        FMode = mdNoPicture;
        // The frame may have stopped half drawn.
        PictureChanged();
        throw;
    }
    if (FLastFrameQuiet && !FAutoEmit && !FRecording) return;
    WakeForFrame(FrameInterval + 1);
}

void TMainForm::WakeForFrame(uint32_t Milliseconds) {
    if (Application != nullptr) Application->WakeIdleIn(static_cast<int>(Milliseconds));
}

// A frame touches what changes: the screen picture keeps the last frame, which differs from the
// trace only where that frame drew drops and the spot, and where its drops changed the trace
// since. Restoring those parts before the drops are drawn again gives the picture that a whole
// copy of the trace would. Two frames in a row without drops, with the spot in the same place
// and nothing else drawn meanwhile, leave the same picture: the second one draws nothing.
void TMainForm::RunFrame() {
    TDropField& drops = DropField();
    if (FAutoEmit) {
        const int32_t r = Random(100);
        if (drops.Options.Amount == 4 ? r > 20 : r > 70) AutoEmit();
    }
    const bool quiet = drops.DropsInUse() == 0;
    const TSpotState spot{FShowPosition, FPosX, FPosY};
    const bool stillAsBefore = quiet && FLastFrameQuiet && spot == FLastSpot;
    TBitmap& screen = ScreenBitmap();
    FollowView(screen);
    if (!stillAsBefore) DrawFrame(screen);
    if (FRecording) RecordFrame();
    FLastFrameQuiet = quiet;
    FLastSpot = spot;
    ShowFrame(screen, stillAsBefore);
}

// The trace as the frame starts, the drops moved and drawn over it, the spot on top.
void TMainForm::DrawFrame(TBitmap& screen) {
    if (FStale.Width() != screen.Width() || FStale.Height() != screen.Height()) {
        FStale.Reset(screen.Width(), screen.Height());
        FChanged.Reset(screen.Width(), screen.Height());
    }
    std::swap(FStale, FChanged);
    FStale.Clear();
    RestoreFromTrace(screen);
    FDropField.UpdateDrops();
    FDropField.DrawDrops(screen, &FStale);
    DrawPositionCursor();
    FChanged.Mark(FStale);
}

// The parts FChanged marks; all of it as one copy of the trace when all is marked, or when the
// two pictures differ in size or kind.
void TMainForm::RestoreFromTrace(TBitmap& screen) {
    const TBitmap& trace = *FTraceBitmap;
    if (FChanged.All() || trace.Width() != screen.Width() || trace.Height() != screen.Height() ||
        trace.PixelFormat() != pf24bit || screen.PixelFormat() != pf24bit) {
        screen.Canvas().Draw(0, 0, trace);
        return;
    }
    FChanged.CopyMarked(screen, trace);
}

// The display's copy follows the view before the frame draws: a part that came into view by
// scrolling or resizing is painted by the control itself with the picture the last frame left.
void TMainForm::FollowView(const TBitmap& screen) {
    const QRect view = ShownPart(screen);
    if (FShownFrame.Width() != screen.Width() || FShownFrame.Height() != screen.Height() ||
        FShownFrame.PixelFormat() != pf24bit) {
        FShownFrame.SetPixelFormat(pf24bit);
        FShownFrame.SetSize(screen.Width(), screen.Height());
        // Shown anew once drawn.
        FShownInvalidations = ui.Image->Invalidations() - 1;
    } else if (view != FShownView) {
        for (const QRect& part : QRegion(view) - QRegion(FShownView))
            CopyPixels24(FShownFrame, screen, part);
    }
    FShownView = view;
}

// Only the parts the frame changed are compared with what the display shows, within the view,
// and only those that differ are repainted. After others painted the picture, the view is
// kept and repainted whole.
void TMainForm::ShowFrame(const TBitmap& screen, bool still) {
    const QRect view = FShownView;
    if (ui.Image->Invalidations() != FShownInvalidations) {
        CopyPixels24(FShownFrame, screen, view);
        ui.Image->Invalidate();
        FShownInvalidations = ui.Image->Invalidations();
        return;
    }
    if (still) return;
    QRegion differing;
    FChanged.ForEachRun([&](const TRect& run) {
        const QRect part = QRect(run.Left, run.Top, run.Width(), run.Height()) & view;
        if (part.isEmpty() || SamePixels24(screen, FShownFrame, part)) return;
        CopyPixels24(FShownFrame, screen, part);
        differing += part;
    });
    if (differing.isEmpty()) return;
    ui.Image->Invalidate(differing);
    FShownInvalidations = ui.Image->Invalidations();
}

void TMainForm::PictureChanged() {
    FStale.MarkAll();
    FLastFrameQuiet = false;
}

void TMainForm::ScreenShowsTrace() {
    const TBitmap& screen = ScreenBitmap();
    if (FStale.Width() != screen.Width() || FStale.Height() != screen.Height()) {
        FStale.Reset(screen.Width(), screen.Height());
        FChanged.Reset(screen.Width(), screen.Height());
    }
    FStale.Clear();
    FLastFrameQuiet = false;
}

// The part of the screen picture the user can see; all of it while the control is hidden.
// Only this part is compared with the last frame: the rest is painted when it scrolls in.
QRect TMainForm::ShownPart(const TBitmap& screen) const {
    const QRect whole(0, 0, screen.Width(), screen.Height());
    const QRect visible = ui.Image->visibleRegion().boundingRect() & whole;
    return visible.isEmpty() ? whole : visible;
}

void TMainForm::DrawPositionCursor() {
    if (!FShowPosition) return;
    KeyedCopy(FPosX, FPosY, Rect(0, 0, 31, 31), ScreenBitmap(), *FSpotBitmap);
    FStale.Mark(FPosX, FPosY, int64_t{FPosX} + 32, int64_t{FPosY} + 32);
}
