// The window as the desktop shows it: the size group in the CJK font.
#include "Harness.h"

#include <QFontInfo>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>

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

} // namespace

class LayoutTest : public MovieMakerTest {};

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
