// The production journal seen from the main window: the shift's counts
// under the automatic-programming group, the serial number offered for the
// next module, the question before a serial number the journal holds with
// "OK", and the records the window's buttons leave.
#include "app/Journal.h"
#include "base/Sha256.h"
#include "tests/support/Windows.h"

#include <QTest>

#include <string>
#include <vector>

namespace korv::test {
namespace {

void StartUp(SimStation& s)
{
    s.Main().show();
    QTimer::singleShot(0, s.windows->Form_Pred, [&] { s.windows->Form_Pred->BitBtn1->click(); });
    ASSERT_TRUE(s.Main().FormShow());
}

std::vector<JournalRecord> Records(SimStation& s)
{
    std::vector<JournalRecord> out;
    std::string error;
    EXPECT_TRUE(s.core.runs.JournalFile().List({}, out, &error)) << error;
    return out;
}

size_t BulkErases(SimStation& s)
{
    size_t n = 0;
    sim::Pic18& chip = s.backends.Station()->Chip();
    for (size_t i = 0; i < chip.LogSize(); ++i)
        n += chip.LogAt(i).kind == sim::TxKind::BulkErase;
    return n;
}

void Enter(TProg12& w, const char* serial)
{
    w.Edit1->setText(QString::fromLatin1(serial));
    QTest::keyClick(w.Edit1, Qt::Key_Return);
}

// modupd4620 in production: a module passes, the box offers the next
// number; the same number again asks first, and "Нет" runs nothing; "Да"
// runs it; a run without a "BOOT" image counts as X.
TEST(ProductionJournalWindow, ShiftCountsNextNumberAndRepeatedSerials)
{
    TempCwd cwd;
    SimStation s(kProfile4620, "--simulate=usb,blank", true);
    StartUp(s);
    TProg12& w = s.Main();
    EXPECT_EQ(s.core.runs.JournalFile().Path(), cwd.Path(QStringLiteral("korv_ui_tests-journal.sqlite")).toStdString());
    EXPECT_TRUE(w.ShiftCounts->isVisible());
    EXPECT_EQ(w.ShiftCounts->text(), QStringLiteral("Смена: OK 0 / X 0"));
    s.host.SetText(ctl::Form_Param::Edit2, KORV_BINARY_DIR "/bin/Boot4620.HEX");

    Enter(w, "1234");
    EXPECT_EQ(w.StaticText1->text(), QStringLiteral("OK"));
    EXPECT_EQ(w.ShiftCounts->text(), QStringLiteral("Смена: OK 1 / X 0"));
    EXPECT_EQ(w.Edit1->text(), QStringLiteral("1235"));
    EXPECT_EQ(w.Edit1->selectedText(), QStringLiteral("1235"));
    EXPECT_TRUE(s.host.questions.empty());
    const size_t erases = BulkErases(s);

    // The same number again: asked, "Нет", nothing runs.
    s.host.questionAnswer = false;
    Enter(w, "1234");
    ASSERT_EQ(s.host.questions.size(), 1u);
    EXPECT_NE(s.host.questions[0].find("Модуль с заводским номером 1234 уже запрограммирован с результатом OK"),
              std::string::npos)
        << s.host.questions[0];
    EXPECT_EQ(BulkErases(s), erases) << "the module was touched";
    EXPECT_EQ(w.Edit1->text(), QStringLiteral("1234"));
    EXPECT_EQ(w.Edit1->selectedText(), QStringLiteral("1234"));
    EXPECT_EQ(w.ShiftCounts->text(), QStringLiteral("Смена: OK 1 / X 0"));
    EXPECT_TRUE(w.Avt_Prog_St->isChecked());
    EXPECT_FALSE(w.UpravlLocked());

    // "Да": another module with the number.
    s.host.questionAnswer = true;
    QTest::keyClick(w.Edit1, Qt::Key_Return);
    EXPECT_EQ(s.host.questions.size(), 2u);
    EXPECT_EQ(w.StaticText1->text(), QStringLiteral("OK"));
    EXPECT_EQ(w.ShiftCounts->text(), QStringLiteral("Смена: OK 2 / X 0"));
    // The image of the run, as its load step made it: the boot area and the
    // application as the boot loader receives it (the update inside the
    // run loads the application again, so it is loaded here once more).
    w.SpeedButton7Click();
    w.SpeedButton3Click();
    const std::string image = Sha256Hex(s.core.images.MasterImage, s.core.chip.ActiveBytes());

    // No "BOOT" image: X, counted; the next number is not offered.
    s.host.SetText(ctl::Form_Param::Edit2, "missing.hex");
    Enter(w, "1235");
    EXPECT_EQ(w.StaticText1->text(), QStringLiteral("X"));
    EXPECT_EQ(w.ShiftCounts->text(), QStringLiteral("Смена: OK 2 / X 1"));
    EXPECT_EQ(w.Edit1->text(), QStringLiteral("1235"));
    EXPECT_EQ(s.host.questions.size(), 2u);

    const auto records = Records(s);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].serial, 1234);
    EXPECT_EQ(records[0].verdict, "OK");
    EXPECT_EQ(records[1].serial, 1234);
    EXPECT_EQ(records[1].verdict, "OK");
    EXPECT_EQ(records[1].imageSha256, image);
    EXPECT_EQ(records[0].imageSha256, records[1].imageSha256);
    // The question and its answer are in the record's log.
    EXPECT_NE(std::find_if(records[1].log.begin(), records[1].log.end(),
                           [](const std::string& l) { return l.rfind("Вопрос: ", 0) == 0 && l.ends_with("— Да"); }),
              records[1].log.end());
    EXPECT_EQ(records[2].verdict, "X");
    EXPECT_EQ(records[2].factoryRecord, -1);
    for (const auto& r : records) {
        EXPECT_EQ(r.command, "produce");
        EXPECT_EQ(r.program, "modupd4620");
        EXPECT_EQ(r.adapter, "usb");
    }
    EXPECT_TRUE(s.host.errors.empty());
}

// The write, erase and "Маска ПЗУ" buttons of modupd2520 leave a record
// each; reading leaves none; none of them counts in the shift.
TEST(ProductionJournalWindow, ButtonsThatChangeTheModuleAreRecorded)
{
    TempCwd cwd;
    SimStation s(kProfile2520, "--simulate=lpt,blank", true);
    StartUp(s);
    TProg12& w = s.Main();

    w.Prog->click();
    w.ReadChip->click();
    w.SpeedButton18->click(); // erase
    w.RadioButton2->setChecked(true);
    w.SpeedButton13->click(); // "Маска ПЗУ": protection
    const auto records = Records(s);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].command, "write");
    EXPECT_EQ(records[0].verdict, "OK");
    EXPECT_EQ(records[0].imageSha256, Sha256Hex(s.core.images.MasterImage, s.core.chip.ActiveBytes()));
    EXPECT_EQ(records[0].chip, "PIC18F2520");
    EXPECT_EQ(records[1].command, "erase");
    EXPECT_EQ(records[2].command, "config write");
    EXPECT_EQ(records[2].verdict, "OK");
    EXPECT_EQ(records[2].configBytes.size(), 14u * 3 - 1);
    EXPECT_EQ(w.ShiftCounts->text(), QStringLiteral("Смена: OK 0 / X 0"));
}

// In update mode the update button's runs are the shift's.
TEST(ProductionJournalWindow, UpdatesCountInTheShift)
{
    TempCwd cwd;
    SimStation s(kProfile4620, "--simulate=lpt,PIC18F452", false);
    StartUp(s);
    TProg12& w = s.Main();
    ASSERT_TRUE(w.ShiftCounts->isVisible());
    w.SpeedButton4->click();
    w.SpeedButton4->click();
    EXPECT_EQ(w.ShiftCounts->text(), QStringLiteral("Смена: OK 2 / X 0"));
    const auto records = Records(s);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].command, "update");
    EXPECT_EQ(records[0].chip, "PIC18F452");
    EXPECT_EQ(records[0].adapter, "lpt");
    EXPECT_EQ(records[1].verdict, "OK");
}

} // namespace
} // namespace korv::test
