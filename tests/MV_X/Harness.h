// Drives the real main window headless: every dialog, key, clock and shell call is scripted.
#pragma once

#include "../HeadlessApplication.h"
#include "MV_X/album_U.h"
#include "MV_X/main.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/graphics/Bitmap.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/System.h"
#include "platform/win/KeyState.h"
#include "platform/win/MMSystem.h"
#include "platform/win/ShellApi.h"
#include "platform/win/WinBase.h"
#include "tests/MV_X/DropScene.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScreen>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Each test reaches the headless application through this call, under the caption that the
// window's error dialogs carry.
inline TApplication& TestApplication() {
    return HeadlessApplication("Morvane X");
}

// Static accessors that hand tests references to the main window's internal state, so a test can
// set up or read a frame directly. Each reference is only good while that window lives; the
// fixture's TearDown destroys it.
class TMainFormTestAccess {
public:
    // A slot the test may fill: the frame's passes reach it.
    static TDrop& Drop(TMainForm& f, int i) { return f.FDropField.Drop(i); }
    // The simulation with the options the radio groups give.
    static TDropField& Drops(TMainForm& f) { return f.DropField(); }
    // The options as the window last handed them over.
    static const TDropOptions& Options(TMainForm& f) { return f.FDropField.Options; }
    static Ui::TMainForm& Form(TMainForm& f) { return f.ui; }
    // The screen picture comes through the window's own ScreenBitmap() call rather than a field,
    // unlike the other pictures here.
    static TBitmap& Screen(TMainForm& f) { return f.ScreenBitmap(); }
    static TBitmap& Trace(TMainForm& f) { return *f.FTraceBitmap; }
    static TBitmap& Image(TMainForm& f) { return *f.FImageBitmap; }
    static TBitmap& Base(TMainForm& f) { return *f.FBaseBitmap; }
    static TBitmap& Mask(TMainForm& f) { return *f.FMaskBitmap; }
    static TBitmap& MaskColor(TMainForm& f) { return *f.FMaskColorBitmap; }
    // Colours the test wrote itself: the editor takes all of them as changed.
    static void MaskColorsWritten(TMainForm& f) { f.MaskColorsChanged(0, 0, INT32_MAX, INT32_MAX); }
    static TBitmap& MaskUndo(TMainForm& f) { return *f.FMaskUndoBitmap; }
    static bool& MaskModified(TMainForm& f) { return f.FMaskModified; }
    static int32_t& FrameCount(TMainForm& f) { return f.FFrameCount; }
    static TBitmap& Eki(TMainForm& f) { return *f.FEkiBitmap; }
    static TBitmap& Spot(TMainForm& f) { return *f.FSpotBitmap; }
    static TFormMode& Mode(TMainForm& f) { return f.FMode; }
    static uint32_t& LastTick(TMainForm& f) { return f.FLastTick; }
    static bool& AutoEmitOn(TMainForm& f) { return f.FAutoEmit; }
    static bool& ShowPosition(TMainForm& f) { return f.FShowPosition; }
    static bool& Recording(TMainForm& f) { return f.FRecording; }
    static std::string& RecordDir(TMainForm& f) { return f.FRecordDir; }
    static int32_t& PosX(TMainForm& f) { return f.FPosX; }
    static int32_t& PosY(TMainForm& f) { return f.FPosY; }
    static int32_t& EkiNo(TMainForm& f) { return f.FEkiNo; }
    static int32_t& DragX(TMainForm& f) { return f.FDragX; }
    static std::string& ImageName(TMainForm& f) { return f.FImageName; }
    static const std::string& PlayHelp(TMainForm& f) { return f.FPlayHelp; }
    static TColor ScrollBoxColor(TMainForm& f) { return f.ScrollBoxColor(); }
    static QLabel& StatusLabel(TMainForm& f) { return *f.FStatusLabel; }
    // The next frame draws the whole picture anew, from a whole copy of the trace.
    static void DrawWhole(TMainForm& f) {
        // Marking everything stale and clearing the quiet flag keeps the next frame from skipping
        // regions or the whole draw. The partial-versus-whole test calls this before each frame of
        // the whole-drawing window.
        f.FStale.MarkAll();
        f.FLastFrameQuiet = false;
    }
    static std::string StatusText(TMainForm& f) { return f.FStatusLabel->text().toStdString(); }
};
using Access = TMainFormTestAccess;

// What the window's display shows of its picture, once laid out and painted, is the screen
// picture within the view.
inline ::testing::AssertionResult DisplayShowsScreen(TMainForm& f) {
    // Three passes let layout and paint events that were posted while earlier events were handled
    // run before the window is grabbed.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    const TImage& image = *Access::Form(f).Image;
    // The visible region is in the image widget's coordinates, and the screen picture is indexed
    // with them directly. This holds because the tests size the image widget to the picture.
    const QRect view = image.visibleRegion().boundingRect();
    // grabWindow takes coordinates within the window, so the view's corner is mapped from the
    // image widget to the form.
    const QPoint at = image.mapTo(&f, view.topLeft());
    const QImage shown =
        f.screen()->grabWindow(f.winId(), at.x(), at.y(), view.width(), view.height()).toImage();
    const TBitmap& screen = Access::Screen(f);
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x) {
            // The rows are 24-bit with three bytes per pixel in blue, green, red order. For
            // example, view x 250 and x 0 start at byte 750, and p[2] is red.
            const uint8_t* p = screen.ScanLine(view.y() + y) + 3 * (view.x() + x);
            // Masking to 0xFFFFFF compares only the colour and leaves alpha out.
            if ((shown.pixel(x, y) & 0xFFFFFF) != (qRgb(p[2], p[1], p[0]) & 0xFFFFFF))
                return ::testing::AssertionFailure()
                       << "differs at " << view.x() + x << "," << view.y() + y;
        }
    return ::testing::AssertionSuccess();
}

class TAlbumFormTestAccess {
public:
    static Ui::TAlbumForm& Form(TAlbumForm& a) { return a.ui; }
    static const TStringList& Names(TAlbumForm& a) { return *a.FNames; }
};

class PlayerTest : public ::testing::Test {
protected:
    // The application comes first, then a fresh temp directory becomes the exe directory, so the
    // program's relative files resolve inside it. Each platform call is then routed to a lambda
    // that reads or appends to this fixture's fields.
    void SetUp() override {
        TestApplication();
        char pattern[] = "/tmp/mvx_test_XXXXXX";
        dir_ = ::mkdtemp(pattern);
        SetExeDirOverride(dir_);
        SetDialogAnswerer([this](const DialogRequest& r) {
            dialogs.push_back(r);
            DialogAnswer a;
            // Queued answers are used in order, then mrOk. For example, answers {mrYes} gives
            // mrYes to the first dialog and mrOk to every later one.
            a.modalResult = answers.empty() ? mrOk : answers.front();
            if (!answers.empty()) answers.pop_front();
            return a;
        });
        SetMessageBeepOverride([this](uint32_t t) { beeps.push_back(t); });
        // A key counts as held only while it is in keysDown.
        SetKeyStateOverride([this](int vk) { return keysDown.count(vk) != 0; });
        // timeGetTime returns the test's clock field. IdleTest clears this override to run on real
        // time.
        SetTimeGetTimeOverride([this] { return clock; });
        SetCursorPosOverride([this] { return cursor; });
        SetShellExecuteOverride([this](const ShellRequest& r) {
            shell.push_back(r);
            return shellResult;
        });
        // The seed starts at 0, so a test's Random sequence is fixed.
        RandSeed = 0;
    }

    // The album window is built on the main window, so it is destroyed first. The overrides
    // capture this fixture and are cleared before it goes away, and the temp directory goes last.
    void TearDown() override {
        album.reset();
        form.reset();
        SetDialogAnswerer({});
        SetMessageBeepOverride({});
        SetKeyStateOverride({});
        SetTimeGetTimeOverride({});
        SetCursorPosOverride({});
        SetShellExecuteOverride({});
        SetExeDirOverride("");
        std::filesystem::remove_all(dir_);
    }

    std::string Dir() const { return dir_ + "/"; }

    // With count 2, this copies eki0.bmp and eki1.bmp from the source assets into the temp
    // directory's ekiimg folder.
    void CopySprites(int count) {
        std::filesystem::create_directories(Dir() + "ekiimg");
        for (int n = 0; n < count; ++n) {
            const std::string name = "eki" + std::to_string(n) + ".bmp";
            std::filesystem::copy_file(std::string(MV_SOURCE_DIR) + "/assets/ekiimg/" + name,
                                       Dir() + "ekiimg/" + name);
        }
    }

    TMainForm& MakeForm() {
        form = std::make_unique<TMainForm>();
        // The lists are cleared after construction, so dialogs or beeps raised while the window
        // was being built are not counted.
        dialogs.clear();
        beeps.clear();
        return *form;
    }

    // The main window and the album window, as the program block makes them.
    TMainForm& MakeForms() {
        form = std::make_unique<TMainForm>();
        album = std::make_unique<TAlbumForm>(*form);
        dialogs.clear();
        beeps.clear();
        return *form;
    }

    // A playing picture of W x H, trace and clean picture of one grey, mask of one part, and a
    // sprite of SW x SH of another grey; the table cleared and the seed at 0.
    TMainForm& Playing(int w, int h, uint8_t part, int sw = 4, int sh = 4) {
        // An existing window is reused, so a test may build it with MakeForms first and then start
        // playing.
        TMainForm& f = form ? *form : MakeForm();
        Access::Image(f).Assign(Solid(w, h, 100, 100, 100).get());
        Access::Trace(f).Assign(Solid(w, h, 100, 100, 100).get());
        Access::Screen(f).Assign(Solid(w, h, 100, 100, 100).get());
        Access::Eki(f).Assign(Solid(sw, sh, 200, 200, 200).get());
        TBitmap& mask = Access::Mask(f);
        mask.SetPixelFormat(pf8bit);
        mask.SetSize(w, h);
        // The mask is 8-bit, one byte per pixel, filled with the given part value.
        TMainForm::FillMaskBitmap(mask, part);
        f.ClearDrops();
        Access::Mode(f) = mdPlaying;
        // The seed is reset after ClearDrops and the mode change, so the test's first random draw
        // starts from 0.
        RandSeed = 0;
        return f;
    }

    TRadioGroup& Group(const char* name) {
        // Finds a radio group by its object name below the central widget; the window must already
        // exist.
        return *Access::Form(*form).centralwidget->findChild<TRadioGroup*>(name);
    }

    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TAlbumForm> album;
    std::vector<DialogRequest> dialogs;
    std::deque<int> answers;
    std::vector<uint32_t> beeps;
    std::set<int> keysDown;
    // The clock starts at 0 to match a last tick of 0, so a frame needs the clock moved past 32.
    uint32_t clock = 0;
    TPoint cursor{};
    std::vector<ShellRequest> shell;
    // Every scripted shell call returns this value.
    intptr_t shellResult = ShellSuccess;

private:
    std::string dir_;
};
