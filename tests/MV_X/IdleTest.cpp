// The frame tick waits between frames instead of spinning, and a still picture waits for a
// message and is not repainted: idle calls and paints counted while the real message loop runs.
#include "Harness.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

constexpr int RunMs = 400;

} // namespace

class IdleTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        SetTimeGetTimeOverride({});
    }

    // Runs the message loop for RunMs with the player's handler, counting its calls and frames.
    void Run(TMainForm& f) {
        calls = frames = 0;
        uint32_t lastTick = Access::LastTick(f);
        TestApplication().SetOnIdle([&](TObject* sender, bool& done) {
            ++calls;
            f.AppIdle(sender, done);
            frames += Access::LastTick(f) != lastTick;
            lastTick = Access::LastTick(f);
        });
        QEventLoop loop;
        QTimer::singleShot(RunMs, &loop, &QEventLoop::quit);
        loop.exec();
    }

    int calls = 0;
    int frames = 0;
};

TEST_F(IdleTest, StillPicturesWaitForMessagesAndDropsPlayAtTheirPace) {
    TMainForm& f = MakeForm();
    PaintCounter counter;
    Ui::TMainForm& ui = Access::Form(f);
    ui.Image->installEventFilter(&counter);
    f.show();
    QCoreApplication::processEvents();

    // The start screen: nothing plays, nothing wakes the handler.
    Run(f);
    EXPECT_LE(calls, 3);

    // A still 640 x 480 picture: the frame that draws the spot is painted, and then the loop
    // waits for a message instead of waking for frames that would draw nothing.
    Playing(640, 480, ptHada);
    Access::LastTick(f) = timeGetTime();
    counter.paints = 0;
    Run(f);
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 2);
    EXPECT_LE(calls, frames + 3);
    EXPECT_EQ(counter.paints, 1);
    Run(f);
    EXPECT_LE(calls, 1);

    // A press of the right button moves the spot: the message wakes the loop, and the frame
    // shows the spot in its new place.
    auto press = [&](int virtualKey, Qt::MouseButton button) {
        QTimer::singleShot(100, [&, virtualKey, button] {
            keysDown = {virtualKey};
            QTest::mouseClick(ui.Image, button, {}, QPoint(200, 150));
            keysDown = {};
        });
    };
    counter.paints = 0;
    press(VK_RBUTTON, Qt::RightButton);
    Run(f);
    EXPECT_EQ(Access::PosX(f), 200 - 16);
    EXPECT_EQ(counter.paints, 1);

    // Drops shot by the left button change the picture every frame, and every such frame is
    // painted at the frames' pace.
    counter.paints = 0;
    press(VK_LBUTTON, Qt::LeftButton);
    Run(f);
    EXPECT_GE(frames, 6);
    EXPECT_GE(counter.paints, 6);
    f.hide();
}
