// The GUI platform layer: application object, dialogs facade, controls, system services.
#include "platform/forms/BitmapImage.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/ListBox.h"
#include "platform/forms/Progress.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win/KeyState.h"
#include "platform/win/MMSystem.h"
#include "platform/win/ShellApi.h"
#include "platform/win/WinBase.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Drops.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>

namespace {

// Builds one application object on first use and shares it between all tests. The offscreen
// platform is set before construction because Qt picks the platform when the application object is
// created. argc and argv are static because QApplication keeps referring to them for its whole
// life.
TApplication& App() {
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    static auto* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new TApplication(argc, argv);
    }();
    return *app;
}

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        App().Title = "Test Title";
        SetDialogAnswerer([this](const DialogRequest& r) {
            requests.push_back(r);
            DialogAnswer a;
            a.modalResult = answer;
            // A file dialog counts as confirmed only when a file name is set. Leaving file empty
            // makes Execute report a cancel.
            a.accepted = !file.empty();
            a.fileName = file;
            return a;
        });
        SetMessageBeepOverride([this](uint32_t t) { beeps.push_back(t); });
    }
    // The overrides and the idle handler capture this fixture or a test's locals. They are removed
    // here so that none of them runs after the fixture is gone.
    void TearDown() override {
        SetDialogAnswerer({});
        SetMessageBeepOverride({});
        App().SetOnIdle({});
    }
    std::vector<DialogRequest> requests;
    std::vector<uint32_t> beeps;
    // Message boxes are answered OK unless a test sets another result.
    int answer = mrOk;
    std::string file;
};

// The shown top-level window of that title.
QWidget* ShownWindow(const char* title) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == QString(title)) return top;
    return nullptr;
}

} // namespace

// Five boxes produce five requests but only three beeps. Requests are kept in call order: index 2
// is NoticeBox and index 4 is ErrorBox.
TEST_F(GuiTest, QuestionsAndNoticesBeepFailuresDoNot) {
    answer = mrYes;
    EXPECT_TRUE(AskYesNo("Really?"));
    answer = mrNo;
    EXPECT_FALSE(AskYesNo("Really?"));
    NoticeBox("Done");
    InformationBox("Started");
    ErrorBox("Broken");
    EXPECT_EQ(beeps, (std::vector<uint32_t>{32, 32, 64}));
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].type, mtConfirmation);
    EXPECT_EQ(requests[0].buttons, mbYesNo);
    EXPECT_EQ(requests[0].caption, "Test Title");
    EXPECT_EQ(requests[2].type, mtInformation);
    EXPECT_EQ(requests[2].buttons, mbOK);
    EXPECT_EQ(requests[4].type, mtError);
}

// The first half runs in a child process, so the 1-byte limit never reaches the test process.
// Writing two bytes crosses the limit, and the write must fail with EFBIG rather than end the
// child.
TEST_F(GuiTest, AFileSizeLimitFailsWritesButNotTheProgramsTheWindowsStart) {
    // The application must exist before the child is started, so the child runs with whatever the
    // application's start set up.
    App();
    // In the program a write past the limit fails, and the program goes on.
    EXPECT_EQ(test_support::RunInChild([] {
                  const rlimit limit{1, 1};
                  setrlimit(RLIMIT_FSIZE, &limit);
                  FILE* out = std::tmpfile();
                  const bool failed = std::fputs("ab", out) < 0 || std::fflush(out) != 0;
                  return std::string(failed && errno == EFBIG ? "failed" : "written");
              }),
              "failed");
    // A program started from it gets the default: the limit is its own to meet.
    FILE* status = popen("grep SigIgn /proc/self/status", "r");
    ASSERT_NE(status, nullptr);
    // All bits start set, so a failed parse leaves the SIGXFSZ bit set and the test fails.
    unsigned long long ignored = ~0ULL;
    EXPECT_EQ(std::fscanf(status, "SigIgn: %llx", &ignored), 1);
    pclose(status);
    EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0u);
}

// A full stop is added only after a letter. Kana count as letters, existing punctuation is kept,
// and an empty text stays empty.
TEST_F(GuiTest, ErrorBoxAddsAFullStopAfterLettersOnly) {
    EXPECT_EQ(ErrorBoxText("Cannot open"), "Cannot open.");
    EXPECT_EQ(ErrorBoxText("Done."), "Done.");
    EXPECT_EQ(ErrorBoxText("Why!"), "Why!");
    EXPECT_EQ(ErrorBoxText("ビットマップイメージが不正です"), "ビットマップイメージが不正です.");
    EXPECT_EQ(ErrorBoxText(""), "");
}

TEST_F(GuiTest, ExceptionsInHandlersAndIdleReachTheDefaultErrorBox) {
    // Guarded turns the exception into one error box. The box gets the message plus a full stop,
    // and the application title as caption.
    Guarded([] { throw EInvalidGraphic("Bad picture"); });
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, "Bad picture.");
    EXPECT_EQ(requests[0].type, mtError);
    EXPECT_EQ(requests[0].caption, "Test Title");

    int calls = 0;
    // A throwing idle handler is still called on every DoIdle. Each call adds one box, so two
    // calls take the request count from 1 to 3.
    App().SetOnIdle([&](TObject*, bool& done) {
        ++calls;
        done = false;
        throw std::runtime_error("idle failed");
    });
    App().DoIdle();
    App().DoIdle();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].text, "idle failed.");
}

TEST_F(GuiTest, IdleRunsFromTheMessageLoopUntilDone) {
    int calls = 0;
    // done turns true on the third call. After that the loop stops calling idle until new messages
    // arrive, even though the handler stays installed.
    App().SetOnIdle([&](TObject*, bool& done) { done = ++calls >= 3; });
    for (int i = 0; i < 20; ++i)
        App().ProcessMessages();
    EXPECT_EQ(calls, 3); // Done: waits for the next message
    EXPECT_TRUE(App().HasIdleHandler());
}

TEST_F(GuiTest, FileDialogsGoThroughTheFacade) {
    TOpenPictureDialog open;
    open.Filter = "ビットマップ (*.bmp)|*.bmp|PNGファイル (*.png)|*.png";
    // A non-empty file name makes the answerer accept, and Execute copies that name into FileName.
    file = "/tmp/picked.png";
    EXPECT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName, "/tmp/picked.png");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, DialogRequest::OpenFile);
    EXPECT_EQ(requests[0].filter, open.Filter);
    EXPECT_TRUE(requests[0].picturePreview);
    // With file cleared, Save is cancelled: Execute returns false and leaves FileName as it was.
    // Only the open-picture dialog asks for a preview.
    file.clear();
    TSaveDialog save;
    save.FileName = "MVX_Movie";
    EXPECT_FALSE(save.Execute());
    EXPECT_EQ(save.FileName, "MVX_Movie");
    EXPECT_EQ(requests[1].kind, DialogRequest::SaveFile);
    EXPECT_FALSE(requests[1].picturePreview);
}

TEST_F(GuiTest, PicturePreviewShrinksKeepingTheAspectAndRefusesBrokenFiles) {
    const std::string dir = ::testing::TempDir();
    TBitmap wide;
    wide.SetPixelFormat(pf24bit);
    wide.SetSize(400, 100);
    wide.Canvas().Brush.Color = clRed;
    wide.Canvas().FillRect(Rect(0, 0, 400, 100));
    wide.SaveToFile(dir + "wide.bmp");
    // 400x100 shrunk to fit 160x160 uses a factor of 0.4, giving 160x40. The centre pixel (80,20)
    // stays red.
    const QImage big = PicturePreview(dir + "wide.bmp", 160, 160);
    EXPECT_EQ(big.size(), QSize(160, 40));
    EXPECT_EQ(big.pixelColor(80, 20), QColor(255, 0, 0));
    wide.SetSize(30, 20);
    wide.SaveToFile(dir + "small.bmp");
    // A picture already smaller than the box is not enlarged.
    EXPECT_EQ(PicturePreview(dir + "small.bmp", 160, 160).size(), QSize(30, 20));
    std::ofstream(dir + "broken.bmp") << "BM?";
    // A truncated header, a missing file and a directory each give a null image.
    for (const std::string& bad : {dir + "broken.bmp", dir + "missing.jpg", dir})
        EXPECT_TRUE(PicturePreview(bad, 160, 160).isNull()) << bad;
}

// Items are drawn by the form's handler on a canvas over the list; a failing item is shown
// after the painting, once until the items are rebuilt, so the box cannot repaint itself into
// another box.
TEST_F(GuiTest, OwnerDrawnListBoxDrawsItemsAndReportsAFailureOnce) {
    TListBox list;
    list.resize(200, 250);
    // With a height of 100, the items cover y 0-99, 100-199 and 200-299. In the 250-pixel list all
    // three are at least partly visible.
    list.SetItemHeight(100);
    for (int i = 0; i < 3; ++i)
        list.AddItem("A");
    list.OnDrawItem = [&](TControlCanvas& canvas, int, TRect rect, TOwnerDrawState state) {
        canvas.Brush.Color = (state & odSelected) ? clRed : clBlue;
        canvas.FillRect(rect);
    };
    list.show();
    list.SetItemIndex(1);
    const QImage shot = list.viewport()->grab().toImage();
    // y=99 is the last row of unselected item 0 (blue), and y=100 is the first row of selected
    // item 1 (red).
    EXPECT_EQ(shot.pixelColor(50, 99), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(50, 100), QColor(255, 0, 0));

    list.OnDrawItem = [](TControlCanvas&, int, TRect, TOwnerDrawState) {
        throw EInvalidGraphic("ビットマップイメージが不正です");
    };
    // In round 0 the painting alone must not open a box; the boxes appear only when messages are
    // processed. Round 1 paints again, and the count must not grow because each item's failure is
    // reported once.
    for (int round = 0; round < 2; ++round) {
        list.viewport()->grab();
        EXPECT_TRUE(round > 0 || requests.empty());
        App().ProcessMessages();
    }
    // Three boxes, one per visible item.
    ASSERT_EQ(requests.size(), 3u); // one per item
    EXPECT_EQ(requests[0].text, "ビットマップイメージが不正です.");
    // Rebuilding the items resets the once-only reporting. So the new item's failure is reported
    // again, bringing the total to 4.
    list.ClearItems();
    EXPECT_EQ(list.ItemIndex(), -1);
    list.AddItem("A");
    App().ProcessMessages();
    list.viewport()->grab();
    App().ProcessMessages();
    EXPECT_EQ(requests.size(), 4u);
}

// The semicolons between patterns become spaces and the trailing empty pattern is dropped. Because
// the description already ends with "(*.jpg *.bmp)", nothing is appended to it.
TEST_F(GuiTest, FiltersBecomeQtNameFilters) {
    // A description that ends with its patterns does not get them twice.
    EXPECT_EQ(QtNameFilters("すべて (*.jpg;*.bmp)|*.jpg;*.bmp;|ビットマップ (*.bmp)|*.bmp"),
              "すべて (*.jpg *.bmp);;ビットマップ (*.bmp)");
    // "(*.png)" is a pattern list on its own and is kept as it is. "絵 (bmp)" does not end with its
    // patterns, so " (*.bmp)" is appended.
    EXPECT_EQ(QtNameFilters("AVI ファイル (*.avi)|*.avi|(*.png)|*.png|絵 (bmp)|*.bmp"),
              "AVI ファイル (*.avi);;(*.png);;絵 (bmp) (*.bmp)");
    EXPECT_EQ(QtNameFilters(""), "");
}

// The real save dialog, offscreen, typed into: a folder's name and Enter open the folder and
// bring the start name back; the name and Enter then give it with the default extension.
TEST_F(GuiTest, SaveDialogOpensATypedFolderAndAddsTheExtensionToAFile) {
    // Removing the answerer lets Execute open a real QFileDialog.
    SetDialogAnswerer({});
    App();
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkdir("clips"));
    const QString clips = root.filePath("clips");
    TSaveDialog save;
    save.Filter = "AVI ファイル (*.avi)|*.avi";
    save.DefaultExt = "avi";
    save.InitialDir = root.path().toStdString();
    save.FileName = "MVX_Movie";
    QStringList filters;
    std::string afterFolder, typedAfterFolder;
    // A zero-delay timer fires from inside the dialog's modal event loop, after the dialog is
    // shown.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A failing ASSERT here only returns from the lambda; the test then depends on Execute
        // still returning.
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        edit->selectAll();
        QTest::keyClicks(edit, "clips");
        QTest::keyClick(edit, Qt::Key_Return);
        afterFolder = dialog->directory().absolutePath().toStdString();
        typedAfterFolder = edit->text().toStdString();
        QTest::keyClick(edit, Qt::Key_Return);
        // This rejects the dialog if the second Return did not accept it, so Execute returns
        // instead of waiting forever.
        if (dialog->isVisible()) dialog->reject();
    });
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(filters, QStringList{"AVI ファイル (*.avi)"});
    EXPECT_EQ(afterFolder, clips.toStdString());
    EXPECT_EQ(typedAfterFolder, "MVX_Movie");
    EXPECT_EQ(save.FileName, (clips + "/MVX_Movie.avi").toStdString());
}

TEST_F(GuiTest, RadioGroupKeepsItsIndexInRangeAndReportsChanges) {
    App();
    TRadioGroup group;
    int clicks = 0;
    QObject::connect(&group, &TRadioGroup::Click, [&] { ++clicks; });
    // Three items give valid indices 0 to 2. An index of 9 is clamped to 2.
    group.SetItems({"a", "b", "c"});
    group.SetItemIndex(9);
    EXPECT_EQ(group.ItemIndex(), 2);
    EXPECT_TRUE(group.Button(2)->isChecked());
    // Any negative index becomes -1 and unchecks every button. Each real change emits Click, which
    // makes 2 so far.
    group.SetItemIndex(-5);
    EXPECT_EQ(group.ItemIndex(), -1);
    EXPECT_FALSE(group.Button(2)->isChecked());
    EXPECT_EQ(clicks, 2);
    // Setting the index it already has emits nothing.
    group.SetItemIndex(-1);
    EXPECT_EQ(clicks, 2);
    group.show();
    // A click from the user changes the index and emits Click just as SetItemIndex does.
    QTest::mouseClick(group.Button(1), Qt::LeftButton);
    EXPECT_EQ(group.ItemIndex(), 1);
    EXPECT_EQ(clicks, 3);
}

TEST_F(GuiTest, TrackBarChangesOnlyWhenThePositionMoves) {
    App();
    TTrackBar bar;
    bar.setRange(0, 20);
    int changes = 0;
    QObject::connect(&bar, &TTrackBar::Change, [&] { ++changes; });
    // Position is already 0, so nothing changes.
    bar.SetPosition(0);
    EXPECT_EQ(changes, 0);
    // 30 is clamped to the maximum of 20, which is one change. Setting 20 again is no move and
    // emits nothing.
    bar.SetPosition(30);
    EXPECT_EQ(bar.Position(), 20);
    bar.SetPosition(20);
    EXPECT_EQ(changes, 1);
}

TEST_F(GuiTest, SpeedButtonsOfAGroupAreExclusive) {
    App();
    QWidget parent;
    TSpeedButton a(&parent), b(&parent), other(&parent);
    // a and b share group 1, so pressing b releases a. other is in group 2 and stays down.
    a.SetGroupIndex(1);
    b.SetGroupIndex(1);
    other.SetGroupIndex(2);
    a.SetDown(true);
    other.SetDown(true);
    b.SetDown(true);
    EXPECT_FALSE(a.Down());
    EXPECT_TRUE(b.Down());
    EXPECT_TRUE(other.Down());
    parent.show();
    QTest::mouseClick(&b, Qt::LeftButton); // clicking the down button keeps it down
    EXPECT_TRUE(b.Down());
    int clicks = 0;
    QObject::connect(&a, &QToolButton::clicked, [&] { ++clicks; });
    // Click emits clicked even on a disabled button, so clicks becomes 1.
    a.setEnabled(false);
    a.Click();
    EXPECT_EQ(clicks, 1);
}

TEST_F(GuiTest, PictureControlReportsMouseInPicturePixels) {
    App();
    TImage image;
    image.resize(50, 40);
    std::vector<int> seen;
    // seen keeps the button, the Shift bit and the position. The control is 50x40 with nothing
    // scaled, so widget points are picture pixels.
    QObject::connect(&image, &TImage::MouseDown, [&](TMouseButton b, TShiftState s, int x, int y) {
        seen = {b, static_cast<int>(s & ssShift), x, y};
    });
    int doubles = 0;
    QObject::connect(&image, &TImage::DblClick, [&] { ++doubles; });
    image.show();
    QTest::mouseClick(&image, Qt::RightButton, Qt::ShiftModifier, QPoint(7, 9));
    EXPECT_EQ(seen, (std::vector<int>{mbRight, static_cast<int>(ssShift), 7, 9}));
    QTest::mouseDClick(&image, Qt::LeftButton, {}, QPoint(3, 4));
    EXPECT_EQ(doubles, 1);
    // A failing handler goes to the error box, not through Qt.
    QObject::connect(&image, &TImage::MouseMove,
                     [](TShiftState, int, int) { throw EConvertError("x"); });
    QTest::mouseMove(&image, QPoint(10, 10));
    EXPECT_FALSE(requests.empty());
}

TEST_F(GuiTest, BitmapsAndQtImagesShareTheirPixels) {
    App();
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    image.setPixel(2, 1, qRgb(200, 100, 50));
    TBitmap bitmap;
    // A 32-bit Qt image becomes a 24-bit bitmap with the same colours.
    AssignQImage(bitmap, image);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_EQ(bitmap.PixelColor(2, 1), RGB(200, 100, 50));
    EXPECT_EQ(bitmap.PixelColor(0, 0), RGB(10, 20, 30));
    const QImage shown = BitmapToQImage(bitmap);
    // Equal data pointers prove that the Qt view reads the bitmap's own scan lines rather than a
    // copy.
    EXPECT_EQ(shown.constBits(), bitmap.ScanLine(0));
    EXPECT_EQ(shown.pixel(2, 1), qRgb(200, 100, 50));
    // After conversion to 8 bits the colour may change. The Qt view must show the same palette
    // colour the bitmap reports.
    bitmap.SetPixelFormat(pf8bit);
    const TColor c = bitmap.PixelColor(0, 0); // the palette's nearest colour
    EXPECT_EQ(BitmapToQImage(bitmap).pixel(0, 0), qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
}

// A part of a picture is handed over without a copy, and painting a part of the control
// shows exactly the bitmap's pixels there, for 24-bit and converted bitmaps alike.
TEST_F(GuiTest, PartsOfAPictureAreShownFromTheBitmap) {
    App();
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(40, 30);
    // Each byte gets x*7+y*13 truncated to 8 bits, so neighbouring pixels differ and an offset
    // error would show.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40 * 3; ++x)
            bitmap.ScanLine(y)[x] = static_cast<uint8_t>(x * 7 + y * 13);
    const QRect part(5, 7, 20, 10);
    const QImage window = BitmapToQImage(bitmap, part);
    EXPECT_EQ(window.constBits(), bitmap.ScanLine(7) + 3 * 5);
    EXPECT_EQ(window.size(), part.size());
    // Pixel (3,2) of the part is pixel (5+3, 7+2) = (8,9) of the whole bitmap.
    EXPECT_EQ(window.pixel(3, 2), BitmapToQImage(bitmap).pixel(8, 9));

    TImage image;
    // The control is sized to the bitmap, so no scaling happens between the bitmap and the screen.
    image.resize(40, 30);
    for (const TPixelFormat format : {pf24bit, pf8bit}) {
        bitmap.SetPixelFormat(format);
        image.Picture().Bitmap().Assign(&bitmap);
        // Both sides are converted to RGB32 so that a 24-bit or palette image compares pixel for
        // pixel.
        const QImage whole = BitmapToQImage(bitmap).convertToFormat(QImage::Format_RGB32);
        const QImage shown = image.grab(part).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), part.size());
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                ASSERT_EQ(shown.pixel(x, y), whole.pixel(part.x() + x, part.y() + y)) << x << y;
    }
}

TEST_F(GuiTest, SystemServicesHaveTestOverrides) {
    // The override reports only Shift as held. A held key reads as negative and an unheld one as
    // 0.
    SetKeyStateOverride([](int vk) { return vk == VK_SHIFT; });
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_EQ(GetKeyState(VK_LBUTTON), 0);
    // Without the override the offscreen session has no buttons pressed.
    SetKeyStateOverride({});
    EXPECT_EQ(GetKeyState(VK_RBUTTON), 0);

    SetTimeGetTimeOverride([] { return 1234u; });
    EXPECT_EQ(timeGetTime(), 1234u);
    SetTimeGetTimeOverride({});
    // Unsigned subtraction keeps the difference right even if the counter wraps between the two
    // reads.
    const uint32_t t0 = timeGetTime();
    Sleep(5);
    EXPECT_GE(timeGetTime() - t0, 5u);

    std::vector<ShellRequest> shell;
    SetShellExecuteOverride([&](const ShellRequest& r) {
        shell.push_back(r);
        return ShellSuccess;
    });
    // A result above 32 means success. With the override in place nothing is really opened.
    EXPECT_GT(ShellExecute(nullptr, "Open", "https://example.org/", "", "", SW_SHOW), 32);
    SetShellExecuteOverride({});
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(shell[0].file, "https://example.org/");
    // With the override removed, a file that does not exist gives 2.
    EXPECT_EQ(ShellExecute(nullptr, "Open", "/nonexistent/file.chm", "", "", SW_SHOW), 2);
}

TEST_F(GuiTest, ProgressWindowIsCentredModelessAndItsButtonAborts) {
    int aborts = 0;
    auto window =
        ShowProgressWindow({"進行状況", "圧縮ＡＶＩファイル作成中...", "中断"}, [&] { ++aborts; });
    QWidget* w = ShownWindow("進行状況");
    ASSERT_NE(w, nullptr);
    // No modal widget is active while the progress window shows, so the window is modeless.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(w->size(), QSize(200, 80));
    // Nothing asks: the screen's centre.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Up to 4 pixels of distance are allowed, since centring a frame can round.
    EXPECT_LE((w->frameGeometry().center() - screen.center()).manhattanLength(), 4);
    auto* label = w->findChild<QLabel*>("Label1");
    auto* abort = w->findChild<QPushButton*>("Abort1");
    auto* bar = w->findChild<QProgressBar*>("ProgressBar1");
    ASSERT_TRUE(label && abort && bar);
    EXPECT_EQ(label->text(), QString("圧縮ＡＶＩファイル作成中..."));
    EXPECT_EQ(label->pos(), QPoint(8, 8));
    EXPECT_EQ(abort->text(), QString("中断"));
    EXPECT_EQ(abort->geometry(), QRect(64, 48, 72, 24));
    EXPECT_EQ(bar->geometry(), QRect(20, 24, 160, 16));
    EXPECT_EQ(std::pair(bar->minimum(), bar->maximum()), std::pair(0, 100));
    window->SetPosition(40);
    EXPECT_EQ(bar->value(), 40);
    abort->click();
    EXPECT_EQ(aborts, 1);
    // Dropping the handle must close the window. The check assumes that no earlier test left a
    // window shown.
    window.reset();
    const QWidgetList tops = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(tops.begin(), tops.end(), [](QWidget* t) { return t->isVisible(); }));
}

// The window that asks: the modal dialog in front, else the active window (a modeless window
// standing for the one it belongs to), else the main window. Boxes and the progress window sit
// centred over it and wholly on the screen; an owner that goes first takes its progress window.
TEST_F(GuiTest, BoxesAndTheProgressWindowBelongToTheWindowThatAsks) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // main is never shown, yet as the main form it still owns the first box.
    QWidget main;
    main.resize(300, 200);
    App().SetMainForm(&main);
    InformationBox("hidden main window");
    auto other = std::make_unique<QWidget>();
    other->setGeometry(20, 30, 240, 160);
    other->show();
    other->activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), other.get());
    InformationBox("active window");

    // The progress window is parented to the active window and centred on it.
    auto progress = ShowProgressWindow({"進行状況", "...", "中断"}, [] {});
    QWidget* w = ShownWindow("進行状況");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), other.get());
    EXPECT_EQ(w->frameGeometry().center(), other->frameGeometry().center());
    w->activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), w);
    // While the progress window is active, the box still belongs to other, the window it stands
    // for.
    InformationBox("progress window active");
    {
        QDialog modal(other.get());
        modal.setModal(true);
        modal.show();
        InformationBox("modal dialog");
        std::vector<QWidget*> owners;
        for (const DialogRequest& r : requests)
            owners.push_back(r.owner);
        // There is one owner per box in call order: main, other, other, and then the modal dialog
        // in front.
        EXPECT_EQ(owners, (std::vector<QWidget*>{&main, other.get(), other.get(), &modal}));
    }

    // Near the screen's corner, partly off it: moved inside, against the edges it would cross.
    progress.reset();
    // Near the bottom-right corner the centred window would cross the screen's edges. It is pushed
    // back so that its frame ends exactly at the corner.
    other->move(screen.right() - 100, screen.bottom() - 50);
    progress = ShowProgressWindow({"進行状況", "...", "中断", other.get()}, [] {});
    w = ShownWindow("進行状況");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(screen.contains(w->frameGeometry()));
    EXPECT_EQ(w->frameGeometry().bottomRight(), screen.bottomRight());
    // The owner is deleted before the progress handle, which is still used and reset afterwards.
    other.reset();
    progress->SetPosition(50);
    progress.reset();
}

// A desktop with no launcher and no browser: opening a page or a document is a failure.
TEST(PlatformGuiTest, ShellReportsWhatTheDesktopCannotOpen) {
    App();
    const QByteArray path = qgetenv("PATH"), browser = qgetenv("BROWSER");
    const QTemporaryDir empty;
    // An empty directory as PATH and no BROWSER leave nothing to open a page or a document with.
    // Both calls must then report failure with 32 or less.
    qputenv("PATH", empty.path().toUtf8());
    qunsetenv("BROWSER");
    QFile document(empty.filePath("help.chm"));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.close();
    EXPECT_LE(ShellExecute(nullptr, "Open", "https://example.org/", "", "", SW_SHOW), 32);
    EXPECT_LE(ShellExecute(nullptr, "Open", document.fileName().toStdString(), "", "", SW_SHOW),
              32);
    // The environment is restored, and BROWSER only if it was set before.
    qputenv("PATH", path);
    if (!browser.isEmpty()) qputenv("BROWSER", browser);
}

// A source that proposes a move (Shift held) gets a copy: answered "move", a file manager
// deletes the dragged original.
TEST(PlatformGuiTest, FileDropsAreAcceptedAsCopiesOnly) {
    App();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.bmp")});
    const auto actions = Qt::MoveAction | Qt::CopyAction;
    // Shift makes the source propose a move, as drop.proposedAction confirms.
    QDragEnterEvent enter({1, 1}, actions, &files, Qt::LeftButton, Qt::ShiftModifier);
    QDragMoveEvent move({2, 2}, actions, &files, Qt::LeftButton, Qt::ShiftModifier);
    QDropEvent drop({2, 2}, actions, &files, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(drop.proposedAction(), Qt::MoveAction);
    AcceptFileDrag(enter);
    AcceptFileDrag(move);
    EXPECT_EQ(AcceptFileDrop(drop), "/tmp/a.bmp");
    // The enter, move and drop events are all accepted as copies, so the source never deletes its
    // file.
    for (const QDropEvent* e : std::initializer_list<const QDropEvent*>{&enter, &move, &drop}) {
        EXPECT_TRUE(e->isAccepted());
        EXPECT_EQ(e->dropAction(), Qt::CopyAction);
    }
}

// The first file URL of a text/uri-list, decoded to the name's own bytes, whatever they are.
TEST(PlatformGuiTest, DroppedFileIsTheFirstLocalPathByteForByte) {
    App();
    auto first = [](const QByteArray& uris) { return DroppedFile(test_support::RawUriList(uris)); };
    // The comment line, the https URL and the URL with a remote host are skipped. %FF decodes to
    // the raw byte 0xFF and %20 to a space.
    EXPECT_EQ(first("# comment\r\nhttps://example.org/a.png\r\nfile://host/b.bmp\r\n"
                    "file:///tmp/x%FFy%20z.bmp\r\nfile:///tmp/c.bmp\r\n"),
              "/tmp/x\xffy z.bmp");
    // The scheme is matched without case and "LocalHost" counts as local. %zz is not a valid
    // escape and is kept as it is.
    EXPECT_EQ(first("FILE://LocalHost/tmp/%e3%81%82%zz\n"), "/tmp/\xe3\x81\x82%zz");
    // The entry containing %00 is rejected. The one-slash "file:" form is accepted, %25 gives '%',
    // and the fragment is dropped.
    EXPECT_EQ(first("file:///tmp/a%00b\r\nfile:/tmp/100%25#part"), "/tmp/100%");
}

// Enter presses the focused push button as Space does; line edits and a dialog's default
// button keep Enter as they had it.
TEST(PlatformGuiTest, EnterPressesTheFocusedPushButton) {
    App();
    QWidget window;
    auto* button = new QPushButton("OK", &window);
    auto* edit = new QLineEdit(&window);
    int clicks = 0, returns = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QObject::connect(edit, &QLineEdit::returnPressed, [&] { ++returns; });
    // Return, keypad Enter and Space each click the button; Ctrl+Return does not, which makes 3.
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 3);
    // A disabled button ignores Return. In a line edit, Return still emits returnPressed.
    button->setEnabled(false);
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(returns, 1);

    QDialog dialog;
    auto* ok = new QPushButton("OK", &dialog);
    auto* cancel = new QPushButton("Cancel", &dialog);
    auto* field = new QLineEdit(&dialog);
    ok->setDefault(true);
    dialog.show();
    int oks = 0, cancels = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++oks; });
    QObject::connect(cancel, &QPushButton::clicked, [&] { ++cancels; });
    // Return in a field presses the dialog's default button. On a focused Cancel button it presses
    // Cancel instead of the default.
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(cancels, 1);
}
