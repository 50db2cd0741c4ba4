// A Qt input plugin that plays a user at the real mv_x program, loaded through
// QT_QPA_GENERIC_PLUGINS=mvxdriver:<task>. Tasks:
//   <picture>         drops the picture on the window, records a few frames, paints a stroke in
//                     the mask editor, saves the mask and closes the window
//   bench;<picture>   drops the picture, clears the liquid, lets it stand still for 10 s, moves
//                     the emission spot and shoots a fixed sequence of 24 shots of the largest
//                     amount (a new entry has the next smaller one), and closes the
//                     window; logs the process's CPU time and the picture's paints of the still
//                     part ("still: ...") and of the shots until their drops are gone
//                     ("playing: ...")
// Every message box is answered on the way. What it sees goes to driver.log beside the program.
#define QTEST_QPA_MOUSE_HANDLING
#include "../../driver/ProgramDriver.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <ctime>

namespace {

constexpr int GiveUpMs = 45000;
constexpr int FramesToRecord = 4;

// The benchmark's timing: the import settles, the still picture is measured, then the shots
// come one every ShotMs and their drops are given time to fade before the count ends.
constexpr int SettleMs = 1500;
constexpr int StillMs = 10000;
constexpr int Shots = 24;
constexpr int ShotMs = 200;
constexpr int FadeMs = 3000;

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

class Driver : public ProgramDriver {
public:
    explicit Driver(const QString& task) : ProgramDriver(GiveUpMs) {
        const QStringList args = task.split(';');
        if (args.value(0) == "bench") {
            picture_ = args.value(1);
            SetScript(BenchScript());
        } else {
            picture_ = task;
            SetScript(Script());
        }
        clock_.start();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints_ += event->type() == QEvent::Paint;
        return false;
    }

private:
    QString Text(const char* button) const {
        auto* b = Control<QAbstractButton>(button);
        return b != nullptr ? b->text() : QString();
    }
    void Click(const char* button) {
        Later([this, button] {
            if (auto* b = Control<QAbstractButton>(button)) b->click();
        });
    }

    // Yes where there is a Yes, otherwise OK.
    bool AnswerDialog() override {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return false;
        Log("box: " + box->text().replace("\r\n", "|"));
        QAbstractButton* answer = box->button(QMessageBox::Yes);
        if (answer == nullptr) answer = box->button(QMessageBox::Ok);
        if (answer != nullptr) answer->click();
        return true;
    }

    void Stroke() {
        QWidget* image = Control("Image");
        QTest::keyClick(Window(), Qt::Key_Q);
        QTest::mousePress(image, Qt::LeftButton, {}, QPoint(10, 10));
        // The press draws nothing; the stroke starts at the first move.
        QTest::mouseMove(image, QPoint(12, 10));
        QTest::mouseMove(image, QPoint(30, 10));
        QTest::mouseMove(image, QPoint(30, 25));
        QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(30, 25));
        Log("stroke");
    }

    std::vector<Step> Script() {
        return {
            {"start", [this] { return Window() != nullptr; },
             [this] { DropFile(picture_, QPoint(100, 100)); }},
            {"imported", [this] { return Window()->windowTitle().startsWith("MX"); },
             [this] { Click("RokugaBitBtn"); }},
            {"recorded", [this] { return Text("RokugaBitBtn").toInt() >= FramesToRecord - 1; },
             [this] { Click("RokugaBitBtn"); }},
            {"stopped", [this] { return Text("RokugaBitBtn") == "録画"; },
             [this] { Click("MaskEditBitBtn"); }},
            {"editing", [this] { return Text("MaskEditBitBtn") == "完了"; }, [this] { Stroke(); }},
            {"painted", [] { return true; }, [this] { Click("MaskEditBitBtn"); }},
            {"saved", [this] { return Text("MaskEditBitBtn") == "編集"; },
             [this] { Later([this] { Window()->close(); }); }},
        };
    }

    // --- The benchmark's user

    // The phase measured from now on.
    void StartCount() {
        cpuMs_ = ProcessCpuMs();
        wallMs_ = clock_.elapsed();
        paints_ = 0;
    }
    // The phase's CPU time, wall time and paints of the picture since StartCount.
    void LogCount(const char* phase) {
        const double cpu = ProcessCpuMs() - cpuMs_;
        const qint64 wall = clock_.elapsed() - wallMs_;
        Log(QString("%1: cpu %2 ms wall %3 ms paints %4")
                .arg(phase)
                .arg(cpu, 0, 'f', 1)
                .arg(wall)
                .arg(paints_));
    }
    void Press(Qt::MouseButton button, QPoint at) {
        QWidget* image = Control("Image");
        QTest::mousePress(image, button, {}, at);
        QTest::mouseRelease(image, button, {}, at);
    }
    // The same shots on any picture: around the emission spot, all inside the first view.
    void Shoot(int k) {
        Press(Qt::LeftButton, QPoint(320 + (k % 6 - 3) * 45, 240 + (k / 6 - 2) * 50));
    }

    // The measured phases run without the plugin's polling: the shots come from timers.
    std::vector<Step> BenchScript() {
        return {
            {"start", [this] { return Window() != nullptr; },
             [this] { DropFile(picture_, QPoint(100, 100)); }},
            {"imported",
             [this] {
                 return Window()->windowTitle().startsWith("MX") &&
                        QApplication::activeModalWidget() == nullptr;
             },
             [this] {
                 Control("Image")->installEventFilter(this);
                 Click("ResetBitBtn");
                 Pause(SettleMs);
             }},
            {"settled", [] { return true; },
             [this] {
                 StartCount();
                 Pause(StillMs);
             }},
            {"still", [] { return true; },
             [this] {
                 LogCount("still");
                 // The largest amount, 15 drops a shot, from the spot in the middle of the view.
                 QTest::keyClick(Window(), Qt::Key_2);
                 Press(Qt::RightButton, QPoint(320, 240));
                 StartCount();
                 for (int k = 0; k < Shots; ++k)
                     QTimer::singleShot(k * ShotMs, this, [this, k] { Shoot(k); });
                 Pause(Shots * ShotMs + FadeMs);
             }},
            {"faded", [] { return true; },
             [this] {
                 LogCount("playing");
                 Later([this] { Window()->close(); });
             }},
        };
    }

    QString picture_;
    QElapsedTimer clock_;
    double cpuMs_ = 0;
    qint64 wallMs_ = 0;
    int paints_ = 0;
};

} // namespace

class MvxDriverPlugin : public DriverPlugin<Driver> {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "MvxDriver.json")
};

#include "MvxDriver.moc"
