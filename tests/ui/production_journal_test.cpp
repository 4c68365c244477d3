// The production journal seen from the main window: the shift's counts
// under the automatic-programming group, the serial number offered for the
// next module, the question before a serial number the journal holds with
// "OK", and the records the windows' buttons leave (the main window's, the
// configuration editor's write and the parameters panel's "Установить").
#include "app/Journal.h"
#include "base/Sha256.h"
#include "icsp/EraseConfig.h"
#include "tests/support/Windows.h"

#include <QFileDialog>
#include <QProgressBar>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <functional>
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

// ---- The windows' writes that change the module ------------------------------

class FixedDate final : public DateSource {
public:
    CalendarDate Today() override { return {2010, 3, 15}; }
};

// The file dialogs of the parameters panel fill their views from the file
// system in the background: not the operator's view of the station.
bool InFileDialog(const QWidget* w, const QWidget* window)
{
    for (const QWidget* p = w; p && p != window; p = p->parentWidget())
        if (qobject_cast<const QFileDialog*>(p))
            return true;
    return false;
}

// Everything the operator sees of the main window, the configuration
// editor and the parameters panel: texts, states and the gauge, one line
// per control.
std::vector<std::string> Shown(SimStation& s)
{
    std::vector<std::string> out;
    const QWidget* const windows[] = {s.windows->Prog12, s.windows->FormConfig, s.windows->Form_Param};
    for (const QWidget* window : windows) {
        for (const QWidget* w : window->findChildren<QWidget*>()) {
            if (w->objectName().isEmpty() || InFileDialog(w, window))
                continue;
            std::string line = window->objectName().toStdString() + "." + w->objectName().toStdString() + ":" +
                               (w->isEnabled() ? " enabled" : " disabled") + (w->isVisible() ? " shown" : " hidden");
            if (auto* l = qobject_cast<const QLabel*>(w))
                line += " \"" + l->text().toStdString() + "\"";
            else if (auto* e = qobject_cast<const QLineEdit*>(w))
                line += " \"" + e->text().toStdString() + "\"";
            else if (auto* m = qobject_cast<const QPlainTextEdit*>(w))
                line += " \"" + m->toPlainText().toStdString() + "\"";
            else if (auto* b = qobject_cast<const QAbstractButton*>(w))
                line += b->isChecked() ? " down" : " up";
            else if (auto* g = qobject_cast<const QProgressBar*>(w))
                line += " " + std::to_string(g->value()) + "/" + std::to_string(g->maximum());
            out.push_back(line);
        }
    }
    return out;
}

// The chip's configuration bytes and ID words.
std::vector<uint8_t> Memories(SimStation& s)
{
    sim::Pic18& chip = s.backends.Station()->Chip();
    std::vector<uint8_t> out(chip.Config().begin(), chip.Config().end());
    out.insert(out.end(), chip.IdLocations().begin(), chip.IdLocations().end());
    return out;
}

// Two stations of one program in one working directory, started as the
// operator starts them: one has its windows' buttons pressed, the other
// runs what those buttons ran before they kept a record (the operation
// alone). The operator must see the same on both.
struct TwinStations {
    TwinStations(const VariantProfile& p, const std::string& simulate)
        : pressed(p, simulate, true), plain(p, simulate, true)
    {
        for (SimStation* s : {&pressed, &plain}) {
            s->core.icsp.dates = &date;
            StartUp(*s);
        }
    }
    void Both(const std::function<void(SimStation&)>& f)
    {
        f(pressed);
        f(plain);
    }
    void ExpectTheSame()
    {
        // Control by control, so that a difference names its control.
        const std::vector<std::string> a = Shown(pressed), b = Shown(plain);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GT(a.size(), 100u);
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i], b[i]);
        EXPECT_EQ(Memories(pressed), Memories(plain));
        EXPECT_EQ(pressed.host.errors, plain.host.errors);
        EXPECT_EQ(pressed.host.infos, plain.host.infos);
        EXPECT_EQ(pressed.core.icsp.FactoryRecord, plain.core.icsp.FactoryRecord);
        EXPECT_EQ(std::memcmp(pressed.core.icsp.IdWords, plain.core.icsp.IdWords, sizeof plain.core.icsp.IdWords), 0);
        EXPECT_EQ(std::memcmp(pressed.core.images.ConfigImage, plain.core.images.ConfigImage,
                              sizeof plain.core.images.ConfigImage),
                  0);
    }

    TempCwd cwd;
    FixedDate date;
    SimStation pressed;
    SimStation plain;
};

struct WriteCase {
    const VariantProfile* profile;
    const char* station;
    const char* verdict;
};

// The configuration editor's "Запись слова конфигурации" keeps a record
// "config write" with the bytes the chip holds; its verdict shows in the
// result box only, as before, and everything else it shows is the same as
// the write alone shows.
TEST(ProductionJournalWindow, ConfigurationEditorWriteIsRecorded)
{
    const WriteCase cases[] = {
        {&kProfile4620, "--simulate=usb", "OK"},
        {&kProfile2520, "--simulate=usb", "OK"},
        {&kProfile4620, "--simulate=usb,worn", "X"},
        {&kProfile2520, "--simulate=lpt,worn", "X"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(std::string(c.profile->programName) + " " + c.station);
        TwinStations t(*c.profile, c.station);
        // The bytes the chip holds, with the watchdog bit of CONFIG2H
        // changed in the editor.
        t.Both([](SimStation& s) {
            TFormConfig& f = *s.windows->FormConfig;
            f.show();
            f.ReadConfig->click();
            std::memcpy(s.core.images.ConfigImage, s.core.icsp.ChipConfig, 14);
            f.hide();
            f.show();
            f.Select[3]->click();
            f.IzmConfig->click();
            f.CheckBox[0]->click();
            f.SpeedButton8->click();
        });
        const size_t before = Records(t.pressed).size();
        t.pressed.windows->FormConfig->SpeedButton2->click();
        WriteWordConfig(t.plain.core.Icsp(), 0);

        const bool ok = std::string(c.verdict) == "OK";
        EXPECT_EQ(t.pressed.windows->FormConfig->StaticText1->text(),
                  ok ? QStringLiteral("Конфигурация OK") : QStringLiteral("Ошибка записи конфигурации"));
        EXPECT_EQ(t.pressed.windows->FormConfig->LabeledEdit[3]->text().toStdString(),
                  ByteStrToBin(t.pressed.core.images.ConfigImage[3] ^ 0x01))
            << "the READ column keeps the last read";
        t.ExpectTheSame();

        const auto records = Records(t.pressed);
        ASSERT_EQ(records.size(), before + 1);
        const JournalRecord& r = records.back();
        EXPECT_EQ(r.command, "config write");
        EXPECT_EQ(r.verdict, c.verdict);
        std::string bytes;
        for (uint8_t b : t.pressed.backends.Station()->Chip().Config()) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X ", b);
            bytes += hex;
        }
        bytes.pop_back();
        EXPECT_EQ(r.configBytes, bytes);
        EXPECT_TRUE(r.log.empty()) << r.log.front();
        EXPECT_EQ(t.pressed.Main().ShiftCounts->text(), QStringLiteral("Смена: OK 0 / X 0"));
        t.pressed.windows->FormConfig->hide();
        t.plain.windows->FormConfig->hide();
    }
}

// "WR ID" of the main window keeps a record "id write", OK when the words
// read back as written, X from a chip that takes no write; Label2, IdWords,
// the gauge and the log show what the write alone shows.
TEST(ProductionJournalWindow, WrIdIsRecorded)
{
    const WriteCase cases[] = {
        {&kProfile4620, "--simulate=usb,blank", "OK"},
        {&kProfile2520, "--simulate=lpt,blank", "OK"},
        {&kProfile4620, "--simulate=lpt,blank,worn", "X"},
        {&kProfile2520, "--simulate=usb,blank,worn", "X"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(std::string(c.profile->programName) + " " + c.station);
        TwinStations t(*c.profile, c.station);
        // The words of another module's "RD ID".
        t.Both([](SimStation& s) {
            s.Main().SpeedButton11->click();
            const uint32_t words[4] = {0x3FFF, 0x04D2, 0x2805, 0xFFFF};
            std::memcpy(s.core.icsp.IdWords, words, sizeof words);
        });
        const size_t before = Records(t.pressed).size();
        t.pressed.Main().SpeedButton10->click();
        WriteIdWords(t.plain.core.Icsp());
        t.ExpectTheSame();
        const auto id = t.pressed.backends.Station()->Chip().IdLocations();
        EXPECT_EQ(id[2] == 0xD2 && id[3] == 0x04, std::string(c.verdict) == "OK");

        const auto records = Records(t.pressed);
        ASSERT_EQ(records.size(), before + 1);
        EXPECT_EQ(records.back().command, "id write");
        EXPECT_EQ(records.back().verdict, c.verdict);
        EXPECT_EQ(records.back().serial, -1);
        EXPECT_EQ(records.back().factoryRecord, -1);
    }
}

// The parameters panel's "Установить" keeps a record "id write" with the
// factory record written and its serial number (modupd2520 never sets one);
// nothing is reported in any window, as before.
TEST(ProductionJournalWindow, FactoryRecordWriteIsRecordedWithItsSerialNumber)
{
    const WriteCase cases[] = {
        {&kProfile4620, "--simulate=usb,blank", "OK"},
        {&kProfile2520, "--simulate=usb,blank", "OK"},
        {&kProfile4620, "--simulate=usb,blank,worn", "X"},
        {&kProfile2520, "--simulate=lpt,blank,worn", "X"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(std::string(c.profile->programName) + " " + c.station);
        TwinStations t(*c.profile, c.station);
        const bool is4620 = c.profile == &kProfile4620;
        // modupd4620: serial number 1234 and chip code 5 as the sequence
        // composes them; "K"; the engineering code shows "Установить".
        t.Both([&](SimStation& s) {
            s.core.icsp.FactoryRecord = 0x80000000u | (is4620 ? (5u << 16) | 1234u : 0u);
            TForm_Param& f = *s.windows->Form_Param;
            f.show();
            f.Edit3->setText(QStringLiteral("KVORT"));
            f.SpeedButton3->click();
            ASSERT_TRUE(f.SpeedButton7->isVisible());
        });
        const size_t before = Records(t.pressed).size();
        t.pressed.windows->Form_Param->SpeedButton7->click();
        WriteFactoryRecord(t.plain.core.Icsp());
        t.ExpectTheSame();
        EXPECT_TRUE(t.pressed.host.infos.empty()) << "nothing reported";

        const uint32_t stamped = 0x80000000u | (10u << 26) | (is4620 ? (5u << 16) | 1234u : 0u);
        EXPECT_EQ(t.pressed.core.icsp.FactoryRecord, stamped);
        const auto records = Records(t.pressed);
        ASSERT_EQ(records.size(), before + 1);
        const JournalRecord& r = records.back();
        EXPECT_EQ(r.command, "id write");
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_EQ(r.serial, is4620 ? 1234 : -1);
        EXPECT_EQ(r.factoryRecord, static_cast<int64_t>(stamped));
        ASSERT_EQ(r.steps.size(), 2u);
        EXPECT_EQ(r.steps[1].name, "check");
        EXPECT_EQ(r.steps[1].verdict, c.verdict);
        t.pressed.windows->Form_Param->hide();
        t.plain.windows->Form_Param->hide();
    }
}

} // namespace
} // namespace korv::test
