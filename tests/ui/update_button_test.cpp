// The update button of modupd4620 as the operator presses it: the program's
// windows in update mode on the simulated station, " Запись "Обновления""
// clicked, the verdict read from the log and the controls afterwards.
#include "tests/support/Windows.h"

#include <QApplication>

#include <string>
#include <vector>

namespace korv::test {
namespace {

std::vector<std::string> Log(TProg12& w)
{
    std::vector<std::string> lines;
    for (const QString& l : w.Memokno->toPlainText().split('\n', Qt::SkipEmptyParts))
        lines.push_back(l.toStdString());
    return lines;
}

void StartUp(SimStation& s)
{
    s.Main().show();
    QTimer::singleShot(0, s.windows->Form_Pred, [&] { s.windows->Form_Pred->BitBtn1->click(); });
    ASSERT_TRUE(s.Main().FormShow());
}

TEST(UpdateButton, UpdatesTheModuleAndReleasesTheWindow)
{
    for (const char* simulate : {"--simulate=usb,PIC18F4620", "--simulate=lpt,PIC18F452"}) {
        SCOPED_TRACE(simulate);
        TempCwd cwd;
        SimStation s(kProfile4620, simulate, false);
        StartUp(s);
        TProg12& w = s.Main();
        ASSERT_TRUE(w.SpeedButton4->isVisible());
        w.SpeedButton4->click();

        const std::vector<std::string> log = Log(w);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "КС Программы OK.");
        EXPECT_EQ(log.back(), "Можно подключить следующий модуль.");
        EXPECT_EQ(s.core.update.Tag, kUpdateTagUpdateMode);
        EXPECT_TRUE(w.SpeedButton4->isEnabled());
        EXPECT_TRUE(w.Otl_oborud->isEnabled());
        EXPECT_FALSE(w.UpravlLocked());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(w.Timer1->isActive());
        EXPECT_TRUE(s.backends.Station()->Chip().Violations().empty());
        EXPECT_TRUE(s.host.errors.empty());
    }
}

// An update that ends early leaves the window usable: the debugging panel
// the operator needs to check the wiring can be opened, and the update
// button pressed again.
TEST(UpdateButton, EarlyEndUnlocksTheControls)
{
    TempCwd cwd;
    SimStation s(kProfile4620, "--simulate=lpt,PIC18F4620", false);
    StartUp(s);
    TProg12& w = s.Main();
    auto id = s.backends.Station()->Chip().IdLocations();
    std::fill(id.begin(), id.end(), 0x00);
    w.SpeedButton4->click();
    EXPECT_EQ(Log(w), (std::vector<std::string>{"Неисправность или не включен адаптер программатора."}));
    EXPECT_EQ(s.core.update.Tag & kUpdateTagFailed, kUpdateTagFailed);
    EXPECT_TRUE(w.SpeedButton4->isEnabled());
    EXPECT_TRUE(w.Otl_oborud->isEnabled());
    EXPECT_FALSE(w.UpravlLocked());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(s.backends.Station()->Chip().Violations().empty());
}

} // namespace
} // namespace korv::test
