// The window as the desktop shows it: the size group in the CJK font, and the real boxes and
// dialogs of a make over the window, wholly on the screen.
#include "Harness.h"
#include "platform/forms/Progress.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <cstdlib>
#include <memory>

namespace {

QRect InWindow(const QWidget& w, const QRect& r) {
    return r.translated(w.mapTo(w.window(), QPoint()));
}

// Where the style writes a radio button's label.
QRect LabelRect(const QRadioButton& b) {
    QStyleOptionButton option;
    option.initFrom(&b);
    option.text = b.text();
    const QRect contents = b.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &b);
    return InWindow(b, b.style()->itemTextRect(b.fontMetrics(), contents,
                                               Qt::AlignLeft | Qt::AlignVCenter, true, b.text()));
}

QRect TitleRect(const QGroupBox& g) {
    QStyleOptionGroupBox option;
    option.initFrom(&g);
    option.text = g.title();
    option.textAlignment = g.alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.lineWidth = 1;
    return InWindow(
        g, g.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &g));
}

// On each axis a box is centred over its window or, where that would cross the screen's edge,
// against that edge.
void ExpectOver(const QRect& box, const QRect& window, const QRect& screen) {
    EXPECT_TRUE(screen.contains(box));
    EXPECT_TRUE(std::abs(box.center().x() - window.center().x()) <= 1 ||
                box.left() == screen.left() || box.right() == screen.right());
    EXPECT_TRUE(std::abs(box.center().y() - window.center().y()) <= 1 ||
                box.top() == screen.top() || box.bottom() == screen.bottom());
}

} // namespace

class LayoutTest : public MovieMakerTest {
protected:
    struct Shown {
        QString kind;
        QWidget* parent;
        QRect frame;
    };

    // Runs Action with the real windows: each box or dialog that comes up is noted and answered
    // as a user would (a box with its first button, a file dialog with fileAnswer, another
    // dialog cancelled).
    std::vector<Shown> WithRealDialogs(const std::function<void()>& action) {
        SetDialogAnswerer({});
        std::vector<Shown> shown;
        QTimer answering;
        answering.setInterval(1);
        QObject::connect(&answering, &QTimer::timeout, [&] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (modal == nullptr || !modal->isVisible()) return;
            shown.push_back(
                {modal->metaObject()->className(), modal->parentWidget(), modal->frameGeometry()});
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                box->buttons().front()->click();
            } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                files->findChild<QLineEdit*>("fileNameEdit")
                    ->setText(QString::fromStdString(fileAnswer));
                QMetaObject::invokeMethod(files, "accept");
            } else {
                modal->reject();
            }
        });
        answering.start();
        action();
        return shown;
    }
};

TEST_F(LayoutTest, SizeGroupShowsEveryLabelWholeAndApartInTheCjkFont) {
    TMainForm& f = MakeForm();
    f.show();
    QCoreApplication::processEvents();
    TRadioGroup& group = *Ui().SizeRadioGroup;
    ASSERT_EQ(QFontInfo(group.font()).family(), QString("Noto Sans CJK JP"));
    const QRect inGroup = InWindow(group, group.contentsRect());
    std::vector<std::pair<QString, QRect>> texts{{group.title(), TitleRect(group)}};
    EXPECT_TRUE(InWindow(group, group.rect()).contains(texts[0].second));
    for (int i = 0; i < group.Count(); ++i) {
        const QRadioButton& item = *group.Button(i);
        texts.emplace_back(item.text(), LabelRect(item));
        EXPECT_TRUE(InWindow(item, item.rect()).contains(texts.back().second))
            << item.text().toStdString();
        EXPECT_TRUE(inGroup.contains(InWindow(item, item.rect()))) << item.text().toStdString();
    }
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE(texts[i].second.intersects(texts[j].second))
                << texts[i].first.toStdString() << " / " << texts[j].first.toStdString();
    // The size edits and the path below the group keep clear of it, inside the panel.
    for (const QWidget* below :
         {static_cast<QWidget*>(Ui().AVIWidthEdit), static_cast<QWidget*>(Ui().XLabel),
          static_cast<QWidget*>(Ui().AVIHeightEdit), static_cast<QWidget*>(Ui().SakuseiLabel)}) {
        EXPECT_FALSE(below->geometry().intersects(group.geometry()))
            << below->objectName().toStdString();
        EXPECT_TRUE(Ui().NaviPanel->rect().contains(below->geometry()))
            << below->objectName().toStdString();
    }
}

TEST_F(LayoutTest, BoxesAndDialogsOfAMakeSitOverTheWindowAndOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    TMainForm& f = MakeForm();
    f.move(screen.topLeft());
    f.show();
    QCoreApplication::processEvents();
    form->ScanFrameFolder(Frames("take", {"0000.bmp"}));
    fileAnswer = Dir() + "movie.avi";
    Ui().SizeRadioGroup->SetItemIndex(0);
    Ui().PreCompressCheckBox->setChecked(true);
    // The notice, the save dialog, the compressor dialog (cancelled) and the box that says so.
    const auto shown = WithRealDialogs([&] { Ui().MakeBitBtn->click(); });
    std::vector<QString> kinds;
    for (const Shown& s : shown) {
        kinds.push_back(s.kind);
        EXPECT_EQ(s.parent, &f) << s.kind.toStdString();
        ExpectOver(s.frame, f.frameGeometry(), screen);
    }
    EXPECT_EQ(kinds,
              (std::vector<QString>{"QMessageBox", "QFileDialog", "QDialog", "QMessageBox"}));

    // A window near the screen's corner, partly off it: its box comes inside, against the edges.
    f.move(screen.right() - 100, screen.bottom() - 50);
    const auto logo = WithRealDialogs([&] { Ui().LogoCheckBox->click(); });
    ASSERT_EQ(logo.size(), 1u);
    EXPECT_EQ(logo[0].parent, &f);
    EXPECT_TRUE(screen.contains(logo[0].frame));
    EXPECT_EQ(logo[0].frame.bottomRight(), screen.bottomRight());

    // Through the scripted answers, a re-compressed movie: every box, the compressor dialog and
    // the progress window belong to the window.
    struct NoWindow : TProgressWindow {
        void SetPosition(int) override {}
    };
    std::vector<QWidget*> progressOwners;
    SetProgressWindowOverride([&](const ProgressRequest& r, ProgressAbort) {
        progressOwners.push_back(r.owner);
        return std::make_unique<NoWindow>();
    });
    SetDialogAnswerer([this](const DialogRequest& r) { return Answer(r); });
    Ui().PreCompressCheckBox->setChecked(false);
    compressors = {mmioFOURCC('M', 'J', 'P', 'G')};
    answers = {mrOk, mrNo};
    Ui().MakeBitBtn->click();
    SetProgressWindowOverride({});
    EXPECT_EQ(Movie(fileAnswer), "mjpeg,320,200,1");
    EXPECT_EQ(progressOwners, std::vector<QWidget*>{&f});
    ASSERT_EQ(dialogs.size(), 4u);
    for (const DialogRequest& r : dialogs)
        EXPECT_EQ(r.owner, &f) << r.kind << " " << r.text;
}
