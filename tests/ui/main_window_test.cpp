// The main window: captions and visibility by variant and mode, the lock
// rule of UpravlKnopk, the page views, the grouped buttons and the driver
// instructions.
#include "tests/support/Profiles.h"
#include "tests/support/Windows.h"

#include "app/PageView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest/QTest>

#include <set>

namespace korv::test {
namespace {

// Splits the log's plain text at newlines. The empty case returns no lines because splitting an
// empty QString yields one empty element, which would otherwise count as a line. A trailing
// newline still yields a final empty entry.
std::vector<std::string> LogLines(TProg12& w)
{
    std::vector<std::string> lines;
    const QString text = w.Memokno->toPlainText();
    if (text.isEmpty())
        return lines;
    for (const QString& l : text.split(QLatin1Char('\n')))
        lines.push_back(l.toStdString());
    return lines;
}

// Each profile is built with the second Station argument false, the same flag the mode-layout
// cases pass for update mode. Profile-specific captions come from the profile's fields, while the
// tooltips, button texts and 799x441 size are the same for every variant.
TEST(MainWindow, CaptionsAndHintsFollowTheProfile)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        Station s(*p, false);
        TProg12& w = s.Main();
        EXPECT_EQ(w.windowTitle().toStdString(), p->mainCaption);
        EXPECT_EQ(w.size(), QSize(799, 441));
        EXPECT_EQ(w.Prog->text().toStdString(), p->progCaption);
        EXPECT_EQ(w.Sravn->text().toStdString(), p->sravnCaption);
        EXPECT_EQ(w.Label1->text().toStdString(), p->versionLabel);
        EXPECT_EQ(w.Label9->text().toStdString(), p->oldChip.indicatorCaption);
        EXPECT_EQ(w.Label8->text().toStdString(), p->newChip.indicatorCaption);
        EXPECT_EQ(w.Prog->toolTip(), QStringLiteral("Программирование Загрузчика."));
        EXPECT_EQ(w.SpeedButton4->text(), QStringLiteral(" Запись \"Обновления\""));
        EXPECT_EQ(w.SpeedButton4->toolTip(), QStringLiteral("Программирование програмной памяти."));
        EXPECT_EQ(w.SpeedButton7->text(), QStringLiteral("Загрузить файл обновления  *.HEX/*.CRP"));
        EXPECT_EQ(w.Otl_oborud->text(), QStringLiteral("Отладка  оборуд"));
        EXPECT_EQ(w.SpeedButton18->text(), QStringLiteral("Очистка всей памяти и снятие бита защиты"));
        EXPECT_TRUE(w.SpeedButton18->font().underline());
        EXPECT_TRUE(w.RadioButton1->isChecked());
        EXPECT_FALSE(w.RadioButton2->isChecked());
        // Indicators are display-only.
        for (QCheckBox* c : {w.CheckBox2, w.Prog4520, w.CheckBox1, w.CheckUSB})
            EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
        // Label4 and Edit1 exist only for variants with hasBootFileLoad. Otherwise the members are
        // null and no child carries the name, so any code touching them must check for null first.
        if (p->hasBootFileLoad) {
            ASSERT_NE(w.Label4, nullptr);
            EXPECT_EQ(w.Label4->text(), QStringLiteral("Введите зав. N модуля"));
            EXPECT_EQ(w.SpeedButton3->text(), QStringLiteral("Загрузить файл \"BOOTзагрузчика\" *.HEX/*.CRP"));
        } else {
            EXPECT_EQ(w.Label4, nullptr);
            EXPECT_EQ(w.Edit1, nullptr);
            EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("Label4")), nullptr);
        }
    }
}

// Visibility after the start-up dialogue, for each variant and mode.
TEST(MainWindow, ModeLayoutShowsTheCommandsOfTheMode)
{
    // These are visible after start-up in every variant and mode, unlike the mode-dependent names
    // further down.
    const char* const alwaysShown[] = {"SpeedButton4", "Otl_oborud", "SpeedButton20", "Memokno",   "Label3",
                                       "Prog4520",     "CheckBox2",  "CheckUSB",      "CheckBox1", "Image2"};
    const char* const neverShownAtStart[] = {"Sravn",         "SpeedButton7", "SpeedButton10", "SpeedButton11",
                                             "SpeedButton16", "Label2",       "SpeedButton9",  "SpeedButton14",
                                             "SpeedButton15", "SpeedButton12"};
    // The shown set holds the names from modeDependent that must be visible for this case. Every
    // name not in the set must be hidden.
    struct Case {
        const VariantProfile* profile;
        bool production;
        std::set<std::string> shown; // of the mode-dependent controls below
    };
    const char* const modeDependent[] = {"Prog",      "ReadChip", "Param", "GroupBox3",   "Panel4",
                                         "GroupBox2", "Label4",   "Edit1", "SpeedButton3"};
    // Update mode shows none of the mode-dependent controls. Production shows six of them, and
    // 4620 also shows Label4 and Edit1. SpeedButton3 is hidden in all four cases.
    const Case cases[] = {
        {&kProfile4620, false, {}},
        {&kProfile2520, false, {}},
        {&kProfile4620, true, {"Prog", "ReadChip", "Param", "GroupBox3", "Panel4", "GroupBox2", "Label4", "Edit1"}},
        {&kProfile2520, true, {"Prog", "ReadChip", "Param", "GroupBox3", "Panel4", "GroupBox2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.profile->programName << (c.production ? " production" : " update"));
        TempCwd cwd;
        Station s(*c.profile, c.production);
        ASSERT_TRUE(s.StartUp(true));
        TProg12& w = s.Main();
        // A widget that does not exist counts as hidden, so Label4 missing on 2520 passes.
        // isVisibleTo(&w) judges visibility relative to the window, so the window itself need not
        // be shown.
        auto shown = [&](const char* name) {
            QWidget* x = w.findChild<QWidget*>(QString::fromLatin1(name));
            return x && x->isVisibleTo(&w);
        };
        for (const char* n : alwaysShown)
            EXPECT_TRUE(shown(n)) << n;
        for (const char* n : neverShownAtStart)
            EXPECT_FALSE(shown(n)) << n;
        for (const char* n : modeDependent)
            EXPECT_EQ(shown(n), c.shown.count(n) == 1) << n;
        EXPECT_EQ(w.Gauge1->value(), 0);
        // The serial-number box takes focus only where it exists, and only in production mode.
        if (c.production && c.profile->hasBootFileLoad) {
            EXPECT_EQ(w.focusWidget(), w.Edit1);
        }
        // The tick window is never shown.
        EXPECT_FALSE(s.windows->Res_timer->isVisible());
    }
}

// The windows are never shown here, so isHidden is compared, since it reports the explicit hidden
// flag. As created, Panel4 is hidden for 4620 and shown for 2520.
TEST(MainWindow, PanelFourAsCreatedDiffersByVariant)
{
    Station a(kProfile4620, true);
    Station b(kProfile2520, true);
    EXPECT_TRUE(a.Main().Panel4->isHidden());
    EXPECT_FALSE(b.Main().Panel4->isHidden());
}

// States keys each controlled control's enabled flag by object name. Two snapshots therefore
// compare as equal regardless of list order, but this relies on the names being unique.
class Locking : public testing::Test {
protected:
    // Every controlled control's enabled state, by name.
    static std::map<std::string, bool> States(TProg12& w)
    {
        std::map<std::string, bool> m;
        for (QWidget* c : w.ControlledControls())
            m[c->objectName().toStdString()] = c->isEnabled();
        return m;
    }
};

TEST_F(Locking, ControlledSetDiffersByVariant)
{
    // The full set is in the order ControlledControls must return it, since the vectors are
    // compared element by element. 2520 drops SpeedButton3 and SpeedButton4, leaving 15 names
    // against 17, and profile's controlledControls must match the count.
    const std::vector<std::string> full = {
        "Prog",          "ReadChip",      "SpeedButton7", "Sravn",       "SpeedButton3", "SpeedButton4",
        "SpeedButton17", "SpeedButton18", "Otl_oborud",   "Param",       "SpeedButton5", "SpeedButton6",
        "SpeedButton2",  "SpeedButton8",  "Avtom_Prog_P", "Avt_Prog_St", "SpeedButton13"};
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        Station s(*p, true);
        std::vector<std::string> names;
        for (QWidget* c : s.Main().ControlledControls())
            names.push_back(c->objectName().toStdString());
        std::vector<std::string> expected = full;
        if (korv::test::Is2520(*p))
            std::erase_if(expected, [](const std::string& n) { return n == "SpeedButton3" || n == "SpeedButton4"; });
        EXPECT_EQ(names, expected);
        EXPECT_EQ(static_cast<int>(names.size()), p->controlledControls);
    }
}

TEST_F(Locking, LockDisablesAllButSenderAndStopAndUnlockRestores)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        Station s(*p, true);
        TProg12& w = s.Main();
        // Disabling SpeedButton6 first proves that unlock restores saved states rather than
        // enabling everything.
        w.SpeedButton6->setEnabled(false); // a state from before the operation
        const auto before = States(w);

        w.UpravlKnopk(w.ReadChip, true);
        EXPECT_TRUE(w.UpravlLocked());
        for (QWidget* c : w.ControlledControls()) {
            // While locked, only the sender and Avt_Prog_St keep their enabled state. On 2520
            // SpeedButton4 stays enabled because it is not in the controlled set.
            const bool expectEnabled = c == w.ReadChip || c == w.Avt_Prog_St;
            EXPECT_EQ(c->isEnabled(), expectEnabled) << c->objectName().toStdString();
        }
        // modupd2520 does not lock its update button.
        EXPECT_EQ(w.SpeedButton4->isEnabled(), korv::test::Is2520(*p));

        w.UpravlKnopk(w.ReadChip, false);
        EXPECT_FALSE(w.UpravlLocked());
        // Comparing the full snapshot shows SpeedButton6 came back disabled.
        EXPECT_EQ(States(w), before);
    }
}

// A second lock from another sender while already locked saves nothing and changes nothing. Any
// unlock then reapplies the states saved by the first lock, even after a control changed in
// between.
TEST_F(Locking, NestedLockKeepsTheOuterSavedStates)
{
    Station s(kProfile4620, true);
    TProg12& w = s.Main();
    w.Sravn->setEnabled(false);
    const auto before = States(w);

    w.UpravlKnopk(w.Prog, true);
    w.UpravlKnopk(w.SpeedButton18, true); // nested: must not save the locked states
    // SpeedButton18 stays disabled from the outer lock instead of being made the enabled sender.
    EXPECT_FALSE(w.SpeedButton18->isEnabled()) << "a nested lock changes nothing";
    EXPECT_TRUE(w.Prog->isEnabled());

    w.UpravlKnopk(w.SpeedButton18, false); // inner unlock restores already
    EXPECT_EQ(States(w), before);
    w.Param->setEnabled(false);   // changed between the two unlocks
    // Param was disabled after the inner unlock, yet it returns to enabled here. This shows the
    // saved states outlive the first unlock.
    w.UpravlKnopk(w.Prog, false); // outer unlock restores the same states again
    EXPECT_EQ(States(w), before);
}

// A disabled Avt_Prog_St stays disabled through lock and unlock, so the lock never enables the
// stop button on its own.
TEST_F(Locking, StopButtonKeepsItsOwnStateWhileLocked)
{
    Station s(kProfile2520, true);
    TProg12& w = s.Main();
    w.Avt_Prog_St->setEnabled(false);
    w.UpravlKnopk(w.Avtom_Prog_P, true);
    EXPECT_FALSE(w.Avt_Prog_St->isEnabled());
    EXPECT_TRUE(w.Avtom_Prog_P->isEnabled());
    w.UpravlKnopk(w.Avtom_Prog_P, false);
    EXPECT_FALSE(w.Avt_Prog_St->isEnabled());
}

// An unlock with nothing saved must not apply an empty or stale snapshot.
TEST_F(Locking, UnlockWithoutAnyLockLeavesTheControlsUsable)
{
    Station s(kProfile4620, true);
    TProg12& w = s.Main();
    const auto before = States(w);
    w.UpravlKnopk(w.Prog, false);
    EXPECT_EQ(States(w), before);
}

// Command buttons stay down while they run; the handler's partner springs
// them back. Each button shares an exclusive group with its hidden partner,
// which starts down.
TEST(MainWindow, GroupedButtonsHaveHiddenPartnersThatStartDown)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        Station s(*p, true);
        TProg12& w = s.Main();
        struct Case {
            QAbstractButton* button;
            QAbstractButton* partner;
        };
        // Each pair is a visible command button and its partner. On 2520, SpeedButton4 joins as a
        // sixth pair with SpeedButton3.
        std::vector<Case> cases = {{w.Prog, w.SpeedButton9},
                                   {w.ReadChip, w.SpeedButton14},
                                   {w.Sravn, w.SpeedButton15},
                                   {w.SpeedButton18, w.SpeedButton12},
                                   {w.Avtom_Prog_P, w.Avt_Prog_St}};
        if (korv::test::Is2520(*p))
            cases.push_back({w.SpeedButton4, w.SpeedButton3});
        std::set<QButtonGroup*> groups;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.button->objectName().toStdString());
            ASSERT_NE(c.button->group(), nullptr);
            EXPECT_EQ(c.button->group(), c.partner->group());
            EXPECT_TRUE(c.button->group()->exclusive());
            EXPECT_EQ(c.button->group()->buttons().size(), 2);
            EXPECT_TRUE(c.partner->isChecked());
            EXPECT_FALSE(c.button->isChecked());
            // Avt_Prog_St is the stop button itself and is visible, so only the other partners are
            // checked for being hidden.
            if (c.partner != w.Avt_Prog_St) {
                EXPECT_TRUE(c.partner->isHidden());
            }
            groups.insert(c.button->group());
            // Pressing the button sets it down and releases the partner.
            c.button->setChecked(true);
            EXPECT_FALSE(c.partner->isChecked());
            c.partner->setChecked(true);
            EXPECT_FALSE(c.button->isChecked());
        }
        // A shared group would make the set smaller than the list of cases.
        EXPECT_EQ(groups.size(), cases.size()) << "every pair is a group of its own";
    }
}

// The boot-area write on the simulated bench: the button is down while the
// write runs and springs back when it ends.
TEST(MainWindow, WriteButtonIsDownWhileItRunsAndSpringsBack)
{
    TempCwd cwd;
    SimStation s(kProfile4620, "--simulate=usb,PIC18F4620", true);
    TProg12& w = s.Main();
    // The boot area is written from the "BOOT" image.
    s.host.SetText(ctl::Form_Param::Edit5, KORV_BINARY_DIR "/bin/Boot4620.HEX");
    w.SpeedButton3Click();
    ASSERT_TRUE(s.core.images.BootImageLoaded);
    bool downDuringWrite = false;
    int pumps = 0;
    // The write pumps messages between its steps; look at the button then.
    QTimer probe;
    // A zero-interval timer fires each time the write lets the event loop run inside the
    // synchronous click. The flag latches once Prog was seen down with its partner up.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        ++pumps;
        downDuringWrite = downDuringWrite || (w.Prog->isChecked() && !w.SpeedButton9->isChecked());
    });
    probe.start(0);
    w.Prog->click();
    probe.stop();
    // A count of zero would mean the write never pumped messages, making the downDuringWrite check
    // meaningless.
    EXPECT_GT(pumps, 0);
    EXPECT_TRUE(downDuringWrite);
    EXPECT_FALSE(w.Prog->isChecked());
    EXPECT_TRUE(w.SpeedButton9->isChecked());
    EXPECT_FALSE(w.UpravlLocked());
    EXPECT_TRUE(w.ReadChip->isEnabled()) << "unlocked after the write";
}

TEST(MainWindow, UpdateButtonOfModupd2520RunsTheSequenceAndSpringsBack)
{
    Station s(kProfile2520, true);
    TProg12& w = s.Main();
    // The line written beforehand shows that the update sequence clears the log.
    w.Okno("old line");
    EXPECT_TRUE(w.SpeedButton3->isChecked());
    w.SpeedButton4->click();
    // The log is cleared; the sequence's detection then finds no adapter on
    // this station and says so.
    EXPECT_FALSE(w.Memokno->toPlainText().contains(QStringLiteral("old line"))) << "the log is cleared";
    EXPECT_TRUE(w.Memokno->toPlainText().endsWith(
        QStringLiteral("Завершите программу.Подключите программатор к USB или к LPT.Запустите программу вновь.")));
    EXPECT_FALSE(w.SpeedButton4->isChecked());
    EXPECT_TRUE(w.SpeedButton3->isChecked());
    // A null override cursor means the sequence restored any busy cursor it set.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    Station t(kProfile4620, true);
    EXPECT_FALSE(t.Main().SpeedButton4->isCheckable()) << "modupd4620's update button is not grouped";
}

// The serial-number box takes digits only: letters, Backspace and pasting by
// Ctrl+V are dropped, Delete still deletes.
TEST(SerialBox, TakesDigitsOnly)
{
    Station s(kProfile4620, true);
    TProg12& w = s.Main();
    ASSERT_NE(w.Edit1, nullptr);
    // Only the digits of "12a-3 4" arrive. Backspace is then ignored, Home followed by Delete
    // removes the leading 1, and Ctrl+V adds nothing.
    QTest::keyClicks(w.Edit1, QStringLiteral("12a-3 4"));
    EXPECT_EQ(w.Edit1->text(), QStringLiteral("1234"));
    QTest::keyClick(w.Edit1, Qt::Key_Backspace);
    EXPECT_EQ(w.Edit1->text(), QStringLiteral("1234"));
    QTest::keyClick(w.Edit1, Qt::Key_Home);
    QTest::keyClick(w.Edit1, Qt::Key_Delete);
    EXPECT_EQ(w.Edit1->text(), QStringLiteral("234"));
    QTest::keyClick(w.Edit1, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w.Edit1->text(), QStringLiteral("234"));
}

// Enter on an empty box: the dialog, "СТОП" down, nothing started.
TEST(SerialBox, EnterOnAnEmptyBoxAsksForTheNumber)
{
    Station s(kProfile4620, true);
    TProg12& w = s.Main();
    // Setting "ПУСК" down first shows that the empty-box case puts "СТОП" back down.
    w.Avtom_Prog_P->setChecked(true);
    QTest::keyClick(w.Edit1, Qt::Key_Return);
    // The host records informational dialogs instead of showing them, so the prompt text can be
    // compared exactly.
    EXPECT_EQ(s.host.infos, std::vector<std::string>{"Введите заводской номер."});
    EXPECT_TRUE(w.Avt_Prog_St->isChecked());
    EXPECT_EQ(w.StaticText1->text(), QStringLiteral("OK"));
}

// A whole run on the simulated bench from a blank chip, started the way the
// operator starts it: modupd4620 by Enter in the serial-number box,
// modupd2520 by "ПУСК". While it runs "ПУСК" is down, the verdict field is
// blank and the controls stay locked, also after the erase and the update
// command inside it have released their own locks; at the end the verdict
// is "OK", "СТОП" is down, the controls are usable and "Не ставить защиту"
// is selected. Pressing Enter or "ПУСК" again meanwhile starts nothing.
TEST(ProductionRun, FromBlankChipToOkThroughTheWindow)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        TempCwd cwd;
        SimStation s(*p, "--simulate=usb,blank", true);
        TProg12& w = s.Main();
        // Boot image path for the parameter form, then a connected programmer and a loaded update
        // file before the run. RadioButton2 is picked so the test can check that the run switches
        // back to RadioButton1.
        s.host.SetText(ctl::Form_Param::Edit2, KORV_BINARY_DIR "/bin/Boot4620.HEX");
        s.windows->ConnectProgrammer();
        w.SpeedButton7Click();
        w.RadioButton2->setChecked(true);

        // Whenever the run lets messages through, the other commands are
        // locked: a command pressed then would put its own ICSP sequence into
        // the middle of the run.
        // (The one pump of the first step comes before the lock.)
        int runningPumps = 0;
        int unlockedPumps = 0;
        bool lockedOnce = false;
        QTimer probe;
        // An impatient operator presses Enter and "ПУСК" again while it
        // runs: nothing new starts.
        bool pressedAgain = false;
        // Pumps are counted only while "ПУСК" is down and the verdict field holds two blanks,
        // which is the field's look during a run.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (!w.Avtom_Prog_P->isChecked() || w.StaticText1->text() != QStringLiteral("  "))
                return;
            ++runningPumps;
            // After five running pumps, Enter (only where the serial box exists) and "ПУСК" are
            // pressed once each. This tests that a second start is refused.
            if (!pressedAgain && runningPumps > 5) {
                pressedAgain = true;
                if (w.Edit1)
                    QTest::keyClick(w.Edit1, Qt::Key_Return);
                w.Avtom_Prog_P->click();
            }
            // Locked means the window's flag is set and two sample controlled buttons are really
            // disabled. Once locked has been seen, any later pump without it counts as an unlock.
            const bool locked = w.UpravlLocked() && !w.ReadChip->isEnabled() && !w.SpeedButton18->isEnabled();
            lockedOnce = lockedOnce || locked;
            if (lockedOnce && !locked)
                ++unlockedPumps;
        });
        probe.start(0);
        // 4620 starts by Enter with serial 1234 in the box, and 2520 starts by clicking "ПУСК".
        if (p->autoSequenceStampsSerial) {
            w.Edit1->setText(QStringLiteral("1234"));
            QTest::keyClick(w.Edit1, Qt::Key_Return);
        } else {
            w.Avtom_Prog_P->click();
        }
        probe.stop();

        EXPECT_TRUE(pressedAgain);
        // Counts bulk-erase transactions in the simulated chip's log. One run erases once on 4620
        // and twice on 2520, so any extra erase means the second press started another run.
        size_t erases = 0;
        sim::Pic18& chip = s.backends.Station()->Chip();
        for (size_t i = 0; i < chip.LogSize(); ++i)
            erases += chip.LogAt(i).kind == sim::TxKind::BulkErase;
        EXPECT_EQ(erases, p->autoSequenceStampsSerial ? 1u : 2u) << "one run, not two";
        EXPECT_GT(runningPumps, 10);
        EXPECT_TRUE(lockedOnce);
        EXPECT_EQ(unlockedPumps, 0);
        EXPECT_EQ(w.StaticText1->text(), QStringLiteral("OK"));
        EXPECT_TRUE(w.Avt_Prog_St->isChecked());
        EXPECT_FALSE(w.Avtom_Prog_P->isChecked());
        EXPECT_FALSE(w.UpravlLocked());
        EXPECT_TRUE(w.ReadChip->isEnabled());
        EXPECT_TRUE(w.RadioButton1->isChecked());
        EXPECT_FALSE(w.RadioButton2->isChecked());
        EXPECT_TRUE(s.host.infos.empty());
        EXPECT_TRUE(s.host.errors.empty());
        // The simulated chip records protocol violations, and a clean run leaves none.
        EXPECT_EQ(s.backends.Station()->Chip().Violations().size(), 0u);
        if (p->autoSequenceStampsSerial) {
            // The next module's number, selected: Enter starts it.
            EXPECT_EQ(w.Edit1->text(), QStringLiteral("1235"));
            EXPECT_EQ(w.Edit1->selectedText(), QStringLiteral("1235"));
            EXPECT_TRUE(w.Memokno->toPlainText().endsWith(QStringLiteral("Номер модуля OK.")));
        } else {
            EXPECT_TRUE(w.Memokno->toPlainText().endsWith(
                QStringLiteral("Программирование - OK. Можно подключать следующий модуль.")));
        }
    }
}

class PageViews : public testing::Test {
protected:
    // Fills the master image with i ^ (i >> 8) and the chip image with i * 7 so the two differ,
    // for example i = 0x123 gives 0x22 in the master image. Neighbouring lines and pages then show
    // different bytes.
    void SetUp() override
    {
        for (size_t i = 0; i < ImageBuffers::kMasterSize; ++i)
            s.core.images.MasterImage[i] = static_cast<uint8_t>(i ^ (i >> 8));
        for (size_t i = 0; i < ImageBuffers::kChipSize; ++i)
            s.core.images.ChipImage[i] = static_cast<uint8_t>(i * 7);
    }
    // Members are built in declaration order, so the working directory changes before the Station
    // is created.
    TempCwd cwd;
    Station s{kProfile4620, true};
};

TEST_F(PageViews, FirstPageOfTheLargeChipIsQuickAndFillsTheGauge)
{
    TProg12& w = s.Main();
    // With 0x8000 words the first page is 2048 lines plus a heading. The last line's address is
    // 0x3FF8, which is 2047 times 8, so each line steps the address by 8.
    s.core.chip.ProgramWords = 0x8000;
    w.Gauge1->setValue(5);
    QElapsedTimer t;
    t.start();
    w.SpeedButton5->click();
    const qint64 ms = t.elapsed();
    EXPECT_LT(ms, 500) << "a page of 2048 lines took " << ms << " ms";

    const auto lines = LogLines(w);
    ASSERT_EQ(lines.size(), 1u + 2048u);
    EXPECT_EQ(lines[0], "Карта памяти программ.");
    EXPECT_EQ(lines[1], PageViewLine(s.core.images.MasterImage, 0));
    EXPECT_EQ(lines[2048], PageViewLine(s.core.images.MasterImage, 2047));
    EXPECT_EQ(lines[2048].substr(0, 5), "3FF8:");
    // The gauge starts at 5 and must end full at the last line index. The log's updates must be
    // enabled again when the page is done.
    EXPECT_EQ(w.Gauge1->maximum(), 2047);
    EXPECT_EQ(w.Gauge1->value(), 2047);
    EXPECT_TRUE(w.Memokno->updatesEnabled());
}

TEST_F(PageViews, EachPageButtonShowsItsRangeAndIsTheOnlyOneDisabled)
{
    TProg12& w = s.Main();
    struct Case {
        ui::SpeedButton* button;
        uint16_t words;
        int page;
    };
    // Page 2 and 3 are checked with both word counts, and PageLineRange gives the expected first
    // and last lines for each. The pressed button is the only one of the four left disabled.
    const Case cases[] = {{w.SpeedButton5, 0x4000, 0}, {w.SpeedButton6, 0x4000, 1}, {w.SpeedButton2, 0x8000, 2},
                          {w.SpeedButton8, 0x8000, 3}, {w.SpeedButton2, 0x4000, 2}, {w.SpeedButton8, 0x4000, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button->objectName().toStdString() << " W=" << c.words);
        s.core.chip.ProgramWords = c.words;
        c.button->click();
        const PageLines r = PageLineRange(c.words, c.page);
        const auto lines = LogLines(w);
        ASSERT_EQ(lines.size(), 1u + r.last - r.first + 1u);
        EXPECT_EQ(lines[1], PageViewLine(s.core.images.MasterImage, r.first));
        EXPECT_EQ(lines.back(), PageViewLine(s.core.images.MasterImage, r.last));
        for (ui::SpeedButton* b : {w.SpeedButton5, w.SpeedButton6, w.SpeedButton2, w.SpeedButton8})
            EXPECT_EQ(b->isEnabled(), b != c.button) << b->objectName().toStdString();
    }
}

TEST_F(PageViews, ChipReadSwitchesThePagesToTheChipImage)
{
    TProg12& w = s.Main();
    s.core.chip.ProgramWords = 0x4000;
    // After a chip read the log switches to the chip image with its own heading. With 0x4000 words
    // page 0 is 1024 lines, and SpeedButton5 is disabled because page 0 is on show.
    w.ReadChip->click();
    auto lines = LogLines(w);
    ASSERT_EQ(lines.size(), 1u + 1024u);
    EXPECT_EQ(lines[0], "Данные кристалла.");
    EXPECT_EQ(lines[1], PageViewLine(s.core.images.ChipImage, 0));
    EXPECT_FALSE(w.SpeedButton5->isEnabled());

    w.SpeedButton6->click(); // the dump source stays on the chip image
    lines = LogLines(w);
    EXPECT_EQ(lines[0], "Данные кристалла.");
    EXPECT_EQ(lines[1], PageViewLine(s.core.images.ChipImage, 1024));
}

TEST(MainWindow, DriverInstructionsStartAtTheirFirstLine)
{
    Station s(kProfile4620, false);
    TProg12& w = s.Main();
    w.show();
    w.Okno("old");
    w.SpeedButton20->click();
    const auto lines = LogLines(w);
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ(lines[4], "Ниже будет описана процедура установки драйвера:");
    EXPECT_EQ(lines[5], "1)Создайте папку (например \"Vantrel\") на Вашем компьютере и перепишите туда следующие "
                        "файлы:vantrel.inf и папку i386 с файлами: ftdibus.sys; ftbusui.dll; ftd2xx.dll; ftlang.dll.");
    EXPECT_EQ(lines[6], "2)Подключите кабелем к любому свободному разъему программатор Vantrel.");
    EXPECT_EQ(lines[7], "В дальнейшем подключайте программатор именно к этому разъему.В противном случае установку "
                        "драйвера придется повторить.");
    EXPECT_EQ(lines[19], "9)Vantrel - готов к использованию.Можно запускать различные программы обновления для "
                         "разных модулей.");
    // Steps 3) to 8) appear in order between 2) and 9).
    int step = 3;
    // rfind with position 0 is a starts-with test. The step counter advances only when the next
    // expected number appears, so 9 means steps 3 to 8 appeared in order.
    for (size_t i = 8; i < 19; ++i)
        if (lines[i].rfind(std::to_string(step) + ")", 0) == 0)
            ++step;
    EXPECT_EQ(step, 9);
    // Cursor and scroll bar at zero mean the view opens at the top of the text rather than at its
    // end.
    EXPECT_EQ(w.Memokno->textCursor().position(), 0);
    EXPECT_EQ(w.Memokno->verticalScrollBar()->value(), 0);
#ifdef __linux__
    // On Linux the instructions name the udev rule shipped with the program.
    const std::string all = w.Memokno->toPlainText().toStdString();
    // The rule path is relative to the source directory, and the file must really exist there.
    const std::string rule = "resources/udev/99-korv-vantrel.rules";
    EXPECT_NE(all.find(rule), std::string::npos);
    EXPECT_TRUE(QFile::exists(QStringLiteral(KORV_SOURCE_DIR "/") + QString::fromStdString(rule)));
    // and where the package installs it.
    EXPECT_NE(all.find("/usr/lib/udev/rules.d/99-korv-vantrel.rules"), std::string::npos);
#endif
}

TEST(MainWindow, OneSecondTimerCountsInItsTag)
{
    Station s(kProfile4620, false);
    TProg12& w = s.Main();
    // The timer is built with a 1000 ms interval and stopped. It is started here at 1 ms so that
    // three ticks of Timer1Tag arrive within the two-second limit.
    EXPECT_EQ(w.Timer1->interval(), 1000);
    EXPECT_FALSE(w.Timer1->isActive());
    w.Timer1Tag = 0;
    w.Timer1->start(1);
    QElapsedTimer t;
    t.start();
    while (w.Timer1Tag < 3 && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    w.Timer1->stop();
    EXPECT_GE(w.Timer1Tag, 3);
}

} // namespace
} // namespace korv::test
