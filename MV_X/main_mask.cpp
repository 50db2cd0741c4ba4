// The mask editor: painting the part mask over the open picture in part colours.
#include "MV_X/MaskColors.h"
#include "MV_X/main.h"
#include "common/Qmlib2002.h"
#include "platform/forms/Forms.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/KeyState.h"

#include <QPalette>
#include <QRegion>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* SaveQuestion = "編集した意味画像を保存します.\r\nよいでしょうか?";
constexpr const char* DiscardQuestion = "画像を保存せず、編集画面を終了します.\r\nよいでしょうか?";
constexpr const char* ClearQuestion =
    "意味画像を初期化し、すべて「空」で塗りつぶします。\r\nよいでしょうか?";
constexpr const char* EditCaption = "編集";
constexpr const char* DoneCaption = "完了";
// Track bar position n blends the picture in at level n * 25 + 1 (1 to 251).
constexpr int OverlayStep = 25;

bool IsDown(int virtualKey) {
    return GetKeyState(virtualKey) < 0;
}

QColor QColorOf(TColor c) {
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

} // namespace

TSpeedButton* TMainForm::PartButton(int Part) const {
    const std::array<TSpeedButton*, PartColorCount> buttons = {
        ui.NasiSpeedButton, ui.KamiSpeedButton, ui.MeSpeedButton,   ui.HanaSpeedButton,
        ui.KutiSpeedButton, ui.HaSpeedButton,   ui.HadaSpeedButton, ui.FukuSpeedButton};
    return buttons.at(static_cast<size_t>(Part));
}

void TMainForm::ConnectMaskEditor() {
    ConnectHandler(ui.MaskEditBitBtn, &QPushButton::clicked, this, &TMainForm::MaskEditBitBtnClick);
    ConnectHandler(ui.TrackBar, &TTrackBar::Change, this, &TMainForm::TrackBarChange);
    ConnectHandler(ui.KesuSpeedButton, &QToolButton::clicked, this,
                   &TMainForm::KesuSpeedButtonClick);
    ConnectHandler(ui.UndoSpeedButton, &QToolButton::clicked, this,
                   &TMainForm::UndoSpeedButtonClick);
    using Handler = void (TMainForm::*)();
    constexpr std::array<Handler, PartColorCount> handlers = {
        &TMainForm::NasiSpeedButtonClick, &TMainForm::KamiSpeedButtonClick,
        &TMainForm::MeSpeedButtonClick,   &TMainForm::HanaSpeedButtonClick,
        &TMainForm::KutiSpeedButtonClick, &TMainForm::HaSpeedButtonClick,
        &TMainForm::HadaSpeedButtonClick, &TMainForm::FukuSpeedButtonClick};
    for (int part = 0; part < PartColorCount; ++part) {
        TSpeedButton* button = PartButton(part);
        ConnectHandler(button, &QToolButton::clicked, this, handlers[static_cast<size_t>(part)]);
        // Each caption in its part's colour (greyed like any caption while disabled).
        QPalette palette = button->palette();
        const QColor caption = QColorOf(PartCaptionColors[static_cast<size_t>(part)]);
        palette.setColor(QPalette::Active, QPalette::ButtonText, caption);
        palette.setColor(QPalette::Inactive, QPalette::ButtonText, caption);
        button->setPalette(palette);
    }
}

void TMainForm::EnableMaskControls(bool Enabled) {
    for (int part = 0; part < PartColorCount; ++part)
        PartButton(part)->setEnabled(Enabled);
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui.KakuSpeedButton, ui.NuruSpeedButton, ui.KesuSpeedButton,
                                         ui.UndoSpeedButton, ui.TrackBar})
        w->setEnabled(Enabled);
}

void TMainForm::MaskEditBitBtnClick() {
    if (FMode == mdPlaying)
        EnterMaskEditor();
    else if (FMode == mdMaskEditing)
        LeaveMaskEditor();
}

void TMainForm::EnterMaskEditor() {
    FMode = mdMaskEditing;
    if (FRecording) StopRecording();
    EnableMaskControls(true);
    ui.MaskEditBitBtn->setText(DoneCaption);
    MaskToColors(*FMaskBitmap, *FMaskColorBitmap);
    CopyBitmap24(*FMaskUndoBitmap, *FMaskColorBitmap);
    FMaskEdits.Reset(FMaskColorBitmap->Width(), FMaskColorBitmap->Height());
    FMaskEdits.Clear();
    FStaleOverlay.Reset(FMaskColorBitmap->Width(), FMaskColorBitmap->Height());
    TrackBarChange();
    ui.NasiSpeedButton->SetDown(true);
    ui.NasiSpeedButton->Click();
    ui.KakuSpeedButton->SetDown(true);
    FMaskModified = false;
    ShowHelp(FEditHelp);
}

void TMainForm::LeaveMaskEditor() {
    if (FMaskModified) {
        if (AskYesNo(SaveQuestion)) {
            ColorsToMask(*FMaskBitmap, *FMaskColorBitmap);
            SaveMaskFile(FAlbum.MaskFile(FImageName));
        } else if (!AskYesNo(DiscardQuestion)) {
            return;
        }
    }
    EnableMaskControls(false);
    ui.MaskEditBitBtn->setText(EditCaption);
    FMode = mdPlaying;
    CopyBitmap24(ScreenBitmap(), *FImageBitmap);
    PictureChanged();
    ui.Image->Invalidate();
    ShowHelp(FPlayHelp);
}

// The mask goes to a file beside the old one first, so a write that fails half way (a full
// disk) leaves the saved mask as it was instead of a cut-short file.
void TMainForm::SaveMaskFile(const std::string& FileName) {
    const std::string temporary = FileName + ".new";
    try {
        FMaskBitmap->SaveToFile(temporary);
    } catch (const EFCreateError&) {
        throw EFCreateError::ForFile(FileName);
    } catch (...) {
        DeleteFile(temporary);
        throw;
    }
    if (std::rename(temporary.c_str(), FileName.c_str()) != 0) {
        DeleteFile(temporary);
        throw EFCreateError::ForFile(FileName);
    }
}

void TMainForm::TrackBarChange() {
    FStaleOverlay.MarkAll();
    ShowOverlay();
}

// The overlay, blended straight into the screen picture, where it is stale: the whole picture
// for a new level, the pen's strokes and the changed colours otherwise.
void TMainForm::ShowOverlay() {
    if (FMode != mdMaskEditing) return;
    const auto level = static_cast<uint16_t>(ui.TrackBar->Position() * OverlayStep + 1);
    TBitmap& screen = ScreenBitmap();
    if (FStaleOverlay.All()) {
        BlendBitmap24(0, 0, screen, *FImageBitmap, *FMaskColorBitmap, level);
        ui.Image->Invalidate();
    } else if (!FStaleOverlay.Empty()) {
        // Each part's colours laid at its place give the whole blend's pixels there.
        QRegion shown;
        TBitmap colors;
        colors.SetPixelFormat(pf24bit);
        FStaleOverlay.ForEachRun([&](const TRect& r) {
            colors.SetSize(r.Width(), r.Height());
            for (int y = 0; y < r.Height(); ++y)
                std::memcpy(colors.ScanLine(y), FMaskColorBitmap->ScanLine(r.Top + y) + 3 * r.Left,
                            3 * static_cast<size_t>(r.Width()));
            BlendBitmap24(r.Left, r.Top, screen, *FImageBitmap, colors, level);
            shown += QRect(r.Left, r.Top, r.Width(), r.Height());
        });
        ui.Image->Invalidate(shown);
    }
    FStaleOverlay.Clear();
    if (ui.TrackBar->hasFocus()) ui.MaskEditBitBtn->setFocus();
}

// The colours changed in the part: the undo copy differs there, and the overlay is stale.
void TMainForm::MaskColorsChanged(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom) {
    FMaskEdits.Mark(Left, Top, Right, Bottom);
    FStaleOverlay.Mark(Left, Top, Right, Bottom);
}

// A line drawn on the colours and the screen: marked piece by piece along it, so a long slanted
// stroke does not mark the whole box around it. Each piece reaches past the pen's width.
QRegion TMainForm::LineChanged(TPoint From, TPoint To, int PenWidth) {
    const int64_t dx = int64_t{To.X} - From.X, dy = int64_t{To.Y} - From.Y;
    const int64_t pieces = std::max(std::abs(dx), std::abs(dy)) / TDirtyTiles::TileSize + 1;
    const int reach = PenWidth + 1;
    QRegion changed;
    for (int64_t k = 0; k < pieces; ++k) {
        const auto x0 = static_cast<int>(From.X + dx * k / pieces);
        const auto x1 = static_cast<int>(From.X + dx * (k + 1) / pieces);
        const auto y0 = static_cast<int>(From.Y + dy * k / pieces);
        const auto y1 = static_cast<int>(From.Y + dy * (k + 1) / pieces);
        const QRect piece(QPoint(std::min(x0, x1) - reach, std::min(y0, y1) - reach),
                          QPoint(std::max(x0, x1) + reach, std::max(y0, y1) + reach));
        MaskColorsChanged(piece.left(), piece.top(), int64_t{piece.right()} + 1,
                          int64_t{piece.bottom()} + 1);
        changed += piece;
    }
    return changed;
}

// Dest := Src, where the colours have changed since the undo copy was taken or brought back;
// elsewhere the two are the same already.
void TMainForm::CopyMaskEdits(TBitmap& Dest, const TBitmap& Src) {
    if (FMaskEdits.All())
        CopyBitmap24(Dest, Src);
    else
        FMaskEdits.CopyMarked(Dest, Src);
    FMaskEdits.Clear();
}

void TMainForm::SetPaintColor(TColor Color) {
    for (TCanvas* canvas : {&ScreenBitmap().Canvas(), &FMaskColorBitmap->Canvas()}) {
        canvas->Pen.Width = 3;
        canvas->Pen.Color = Color;
        canvas->Brush.Color = Color;
    }
}

void TMainForm::PickPaintColor(int X, int Y) {
    const std::optional<uint8_t> part = PartOfColor(FMaskColorBitmap->Canvas().Pixels(X, Y));
    if (!part) return;
    TSpeedButton* button = PartButton(*part);
    button->SetDown(true);
    button->Click();
}

void TMainForm::NasiSpeedButtonClick() {
    SetPaintColor(PartColors[ptNasi]);
}
void TMainForm::KamiSpeedButtonClick() {
    SetPaintColor(PartColors[ptKami]);
}
void TMainForm::MeSpeedButtonClick() {
    SetPaintColor(PartColors[ptMe]);
}
void TMainForm::HanaSpeedButtonClick() {
    SetPaintColor(PartColors[ptHana]);
}
void TMainForm::KutiSpeedButtonClick() {
    SetPaintColor(PartColors[ptKuti]);
}
void TMainForm::HaSpeedButtonClick() {
    SetPaintColor(PartColors[ptHa]);
}
void TMainForm::HadaSpeedButtonClick() {
    SetPaintColor(PartColors[ptHada]);
}
void TMainForm::FukuSpeedButtonClick() {
    SetPaintColor(PartColors[ptFuku]);
}

void TMainForm::KesuSpeedButtonClick() {
    if (!AskYesNo(ClearQuestion)) return;
    CopyMaskEdits(*FMaskUndoBitmap, *FMaskColorBitmap);
    ui.NasiSpeedButton->SetDown(true);
    ui.NasiSpeedButton->Click();
    FMaskColorBitmap->Canvas().FillRect(
        Rect(0, 0, FMaskColorBitmap->Width(), FMaskColorBitmap->Height()));
    FMaskEdits.MarkAll();
    TrackBarChange();
}

// One level: a second undo restores the same state again.
void TMainForm::UndoSpeedButtonClick() {
    FStaleOverlay.Mark(FMaskEdits);
    CopyMaskEdits(*FMaskColorBitmap, *FMaskUndoBitmap);
    ShowOverlay();
}

// Every press keeps the colours for undo; a left press in fill mode fills and is done.
void TMainForm::MaskPress(int X, int Y) {
    CopyMaskEdits(*FMaskUndoBitmap, *FMaskColorBitmap);
    if (IsDown(VK_LBUTTON) && ui.NuruSpeedButton->Down()) {
        TCanvas& canvas = FMaskColorBitmap->Canvas();
        canvas.FloodFill(X, Y, canvas.Pixels(X, Y), fsSurface);
        FMaskEdits.MarkAll();
        FStaleOverlay.MarkAll();
        return;
    }
    if (IsDown(VK_RBUTTON)) PickPaintColor(X, Y);
}

// A stroke starts at the first move with the left button down and is joined move to move; it
// shows on the screen in the pure paint colour until the release brings the overlay back.
void TMainForm::MaskMove(int X, int Y) {
    if (ui.KakuSpeedButton->Down()) {
        if (IsDown(VK_LBUTTON)) {
            TCanvas& screen = ScreenBitmap().Canvas();
            TCanvas& colors = FMaskColorBitmap->Canvas();
            if (!FPenDown) {
                screen.MoveTo(X, Y);
                colors.MoveTo(X, Y);
            }
            const TPoint from = colors.PenPos;
            screen.LineTo(X, Y);
            colors.LineTo(X, Y);
            FPenDown = true;
            ui.Image->Invalidate(LineChanged(from, Point(X, Y), colors.Pen.Width));
        } else {
            FPenDown = false;
        }
    }
    if (IsDown(VK_RBUTTON)) PickPaintColor(X, Y);
}

void TMainForm::MaskRelease() {
    ShowOverlay();
    FMaskModified = true;
}
