// How the main window shows things: the log wraps long lines at word
// boundaries within its width, the dialogs' standard buttons read in
// Russian, and the display-only indicators are as legible ticked as an
// enabled check box.
#include "tests/support/Windows.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace korv::test {
namespace {

// Visual lines of every block of the log, laid out at its width.
std::vector<int> LinesPerBlock(QPlainTextEdit* log)
{
    std::vector<int> out;
    QAbstractTextDocumentLayout* layout = log->document()->documentLayout();
    for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next()) {
        layout->blockBoundingRect(b); // lays the block out
        out.push_back(b.layout()->lineCount());
    }
    return out;
}

TEST(MainWindowDisplay, LogWrapsLongLinesAtWordBoundaries)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        Station s(*p, true);
        TProg12& w = s.Main();
        w.show();
        w.SpeedButton20->click();
        QApplication::processEvents();
        QPlainTextEdit* log = w.Memokno;
        const std::vector<int> lines = LinesPerBlock(log);
        ASSERT_GE(lines.size(), 20u);
        EXPECT_GT(*std::max_element(lines.begin(), lines.end()), 2) << "the long instruction lines wrap";
        EXPECT_EQ(log->horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";

        // Every visual line fits the log, and a wrapped line breaks after a
        // blank.
        const qreal width = log->viewport()->width();
        for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next()) {
            QTextLayout* l = b.layout();
            for (int k = 0; k < l->lineCount(); ++k) {
                EXPECT_LE(l->lineAt(k).naturalTextWidth(), width) << b.text().toStdString();
                if (k > 0) {
                    EXPECT_EQ(b.text().at(l->lineAt(k).textStart() - 1), QLatin1Char(' ')) << b.text().toStdString();
                }
            }
        }

        // A page-view line keeps its columns on one line.
        w.SpeedButton5->click();
        QApplication::processEvents();
        const std::vector<int> page = LinesPerBlock(log);
        ASSERT_GT(page.size(), 100u);
        EXPECT_EQ(*std::max_element(page.begin(), page.end()), 1);
        w.hide();
    }
}

TEST(MainWindowDisplay, DialogButtonsReadInRussian)
{
    ASSERT_TRUE(ui::InstallRussianTranslation()) << "qt6-translations-l10n";
    QMessageBox box(QMessageBox::Information, QStringLiteral("Информация"), QStringLiteral("текст"),
                    QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Отмена"));
    QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Yes | QDialogButtonBox::No);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Open)->text().remove(QLatin1Char('&')), QStringLiteral("Открыть"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Да"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Нет"));
}

TEST(MainWindowDisplay, TickedIndicatorsAreDrawnAsIfEnabled)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        Station s(*p, true);
        TProg12& w = s.Main();
        w.show();
        for (QCheckBox* c : {w.Prog4520, w.CheckBox2, w.CheckBox1, w.CheckUSB}) {
            SCOPED_TRACE(c->objectName().toStdString());
            ASSERT_FALSE(c->isEnabled());
            c->setChecked(false);
            const QImage clear = c->grab().toImage();
            c->setChecked(true);
            const QImage ticked = c->grab().toImage();
            c->setEnabled(true);
            const QImage enabled = c->grab().toImage();
            c->setEnabled(false);
            EXPECT_NE(ticked, clear);
            EXPECT_EQ(ticked, enabled) << "a disabled tick looks like an enabled one";
        }
        w.hide();
    }
}

} // namespace
} // namespace korv::test
