// The parameters panel on the simulated station: the port address box, the
// file dialogs, the factory record and its buttons, the access code with
// the lock-down of the main window by mode, and "Aktivation 2".
#include "tests/support/Profiles.h"
#include "tests/support/Windows.h"

#include "base/Format.h"

#include <QFile>
#include <QTest>

#include <set>

namespace korv::test {
namespace {

// Today returns the date field, which starts at 21 April 2011. With this date, the "DateTime"
// button is expected to put 11 from bit 26 and 1 at bit 24 of the factory record.
class FixedDate : public DateSource {
public:
    CalendarDate Today() override { return date; }
    CalendarDate date{2011, 4, 21};
};

// Members are built in declaration order: cwd, date, s, f, m. So f and m, which are references
// into s.windows, bind only after the station exists. The station is simulated over USB, and its
// production flag comes from the caller.
struct PanelBench {
    PanelBench(const VariantProfile& p, bool production)
        : s(p, "--simulate=usb", production), f(*s.windows->Form_Param), m(*s.windows->Prog12)
    {
        // Points the programmer core at the fixed date so that stamped records are predictable.
        // The destructor points it back at systemDates.
        s.core.icsp.dates = &date;
        // The main window is shown and its FormShow run before the panel opens, so panel actions
        // that change the main window act on a window already on show.
        m.show();
        m.FormShow(false);
        f.show();
    }
    ~PanelBench()
    {
        s.core.icsp.dates = &s.core.icsp.systemDates;
        f.hide();
    }
    // Types text into the access code box Edit3 and presses SpeedButton3. The tests treat "KVORT"
    // as the right code, and any other text as a wrong code, including lower case and empty text.
    void Code(const char* text)
    {
        f.Edit3->setText(QString::fromUtf8(text));
        f.SpeedButton3->click();
    }
    // Closing and then showing runs both the panel's close and open handling. The tests rely on
    // this to see the port box upper-cased, the record label refreshed and the record buttons
    // hidden again.
    void Reopen()
    {
        f.close();
        f.show();
    }
    // Reads the base address the port programmer actually uses, not the box text, so that what was
    // applied can be told apart from what was typed.
    uint16_t LptBase() const { return s.core.hw.portProg.Lpt().LptBase; }

    TempCwd cwd;
    FixedDate date;
    SimStation s;
    TForm_Param& f;
    TProg12& m;
};

TEST(ParametersPanel, PortAddressTypedWithEnter)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        PanelBench b(*p, true);
        // The default text matches the address in force, 0x378.
        EXPECT_EQ(b.f.Edit4->text(), QStringLiteral("378"));
        b.f.Edit4->clear();
        QTest::keyClicks(b.f.Edit4, QStringLiteral("3bc"));
        EXPECT_EQ(b.f.Edit4->text(), QStringLiteral("3bc"));
        // Only Return applies the address. Typing alone leaves LptBase unchanged, and the
        // lower-case text stays as typed until the panel is reopened.
        QTest::keyClick(b.f.Edit4, Qt::Key_Return);
        EXPECT_EQ(b.LptBase(), 0x3BC);
        EXPECT_EQ(b.f.Edit4->text(), QStringLiteral("3bc")) << "Enter is not typed";
        b.Reopen();
        EXPECT_EQ(b.f.Edit4->text(), QStringLiteral("3BC"));
        EXPECT_TRUE(b.s.host.infos.empty());
    }
}

// The cursor sits after "37", so every accepted key appends. Letters outside a–f, minus, space and
// even Backspace are refused.
TEST(ParametersPanel, PortAddressBoxRefusesAllButHexadecimalDigits)
{
    PanelBench b(kProfile4620, true);
    b.f.Edit4->setText(QStringLiteral("37"));
    b.f.Edit4->setCursorPosition(2);
    for (int key : {int(Qt::Key_G), int(Qt::Key_Minus), int(Qt::Key_Space), int(Qt::Key_Backspace)}) {
        QTest::keyClick(b.f.Edit4, static_cast<Qt::Key>(key));
        EXPECT_EQ(b.f.Edit4->text(), QStringLiteral("37")) << key;
    }
    // Of "g-x A", only "A" passes, giving "37A". Of the following "ff", only the first "f" fits,
    // because the box holds four characters.
    QTest::keyClicks(b.f.Edit4, QStringLiteral("g-x A"));
    EXPECT_EQ(b.f.Edit4->text(), QStringLiteral("37A"));
    QTest::keyClicks(b.f.Edit4, QStringLiteral("ff"));
    EXPECT_EQ(b.f.Edit4->text(), QStringLiteral("37Af")) << "at most four characters";
}

// An empty address is reported once at Return and once more at close. The panel still closes, and
// the previous address 0x378 remains in force.
TEST(ParametersPanel, EmptyPortAddressIsReportedAtEnterAndAtClose)
{
    PanelBench b(kProfile2520, true);
    b.f.Edit4->clear();
    QTest::keyClick(b.f.Edit4, Qt::Key_Return);
    EXPECT_EQ(b.s.host.infos, (std::vector<std::string>{"Не введен Адрес порта."}));
    b.f.close();
    EXPECT_EQ(b.s.host.infos.size(), 2u);
    EXPECT_EQ(b.s.host.infos.back(), "Не введен Адрес порта.");
    EXPECT_EQ(b.LptBase(), 0x378) << "the address in force stays";
    EXPECT_FALSE(b.f.isVisible());
}

TEST(ParametersPanel, FactoryRecordAndItsButtons)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        PanelBench b(*p, true);
        b.s.windows->ConnectProgrammer();
        // With only bit 31 set, Label9 shows DEC=0 and HEX=80000000. The test expects DEC to show
        // the part below bit 24 and HEX the whole word.
        b.s.core.icsp.FactoryRecord = 0x80000000u; // only the K flag
        b.Reopen();
        EXPECT_EQ(b.f.Label9->text(), QStringLiteral(" DEC=0  HEX=80000000"));
        EXPECT_EQ(b.f.Label11->text(), QStringLiteral("K"));

        b.Code("KVORT");
        // With only bit 31 set, "Set N" leaves the record at 0. "Set K" then brings the K label
        // back.
        b.f.SpeedButton22->click(); // "Set N"
        EXPECT_EQ(b.f.Label11->text(), QStringLiteral("N"));
        EXPECT_EQ(b.s.core.icsp.FactoryRecord, 0u);
        b.f.SpeedButton21->click(); // "Set K"
        EXPECT_EQ(b.f.Label11->text(), QStringLiteral("K"));

        // Low bits 0x0C1234 are added before stamping. 0x80000000 | 0x2C000000 (11 << 26) |
        // 0x01000000 (1 << 24) | 0x0C1234 gives 0xAD0C1234. Label9 keeps the old text until the
        // next reopen.
        b.s.core.icsp.FactoryRecord |= 0x0C1234u;
        b.f.SpeedButton2->click(); // "DateTime": second quarter of 2011
        const uint32_t stamped = 0x80000000u | (11u << 26) | (1u << 24) | 0x0C1234u;
        EXPECT_EQ(b.s.core.icsp.FactoryRecord, stamped);
        EXPECT_EQ(b.f.Label9->text(), QStringLiteral(" DEC=0  HEX=80000000")) << "shown at the next opening";

        // ID locations as after a bulk erase: programming only clears bits.
        std::fill(b.s.backends.Station()->Chip().IdLocations().begin(),
                  b.s.backends.Station()->Chip().IdLocations().end(), 0xFF);
        // The record is expected in the ID locations. Bytes 2–3 hold the low word 0x1234, bytes
        // 4–5 hold the high word 0xAD0C, and bytes 6–7 keep their erased 0xFFFF. The chip must
        // also report no violations.
        b.f.SpeedButton7->click(); // "Установить"
        const auto id = b.s.backends.Station()->Chip().IdLocations();
        EXPECT_EQ(id[2] | id[3] << 8, 0x1234);
        EXPECT_EQ(id[4] | id[5] << 8, static_cast<int>(stamped >> 16));
        EXPECT_EQ(id[6] | id[7] << 8, 0xFFFF);
        EXPECT_TRUE(b.s.host.infos.empty()) << "nothing reported";
        EXPECT_TRUE(b.s.backends.Station()->Chip().Violations().empty());

        b.Reopen();
        // After reopening, DEC is 0x0C1234 (791092), which is the part below bit 24, and HEX is
        // the whole stamped word.
        EXPECT_EQ(b.f.Label9->text().toStdString(), Format(" DEC=%d  HEX=%x", {0x0C1234, stamped}));
    }
}

// Closing hides the record buttons but not "Rd SN", "Rd UN", "Aktivation 2"
// and "Обновление", and loads the update image again.
TEST(ParametersPanel, EngineeringControlsAfterTheCodeAndAfterReopening)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        PanelBench b(*p, true);
        // Before any code is entered, the record buttons, the other engineering buttons and Obnovl
        // are hidden, and the update-image path box is disabled.
        for (QWidget* w : {b.f.SpeedButton2, b.f.SpeedButton7, b.f.SpeedButton21, b.f.SpeedButton22, b.f.SpeedButton4,
                           b.f.SpeedButton5, b.f.SpeedButton6})
            EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
        EXPECT_TRUE(b.f.Obnovl->isHidden());
        EXPECT_FALSE(b.f.Edit2->isEnabled());

        b.Code("KVORT");
        // A right code is consumed: the code box is emptied.
        EXPECT_TRUE(b.f.Edit3->text().isEmpty());
        for (QWidget* w : {b.f.SpeedButton2, b.f.SpeedButton7, b.f.SpeedButton21, b.f.SpeedButton22, b.f.SpeedButton4,
                           b.f.SpeedButton5, b.f.SpeedButton6})
            EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
        EXPECT_FALSE(b.f.Obnovl->isHidden());
        // Each pointer is cast to QWidget* so the braced list has one element type. Edit1 is null
        // for profiles without hasEdit1Key, so null entries are skipped.
        for (QWidget* w : {static_cast<QWidget*>(b.f.Edit1), static_cast<QWidget*>(b.f.Edit2),
                           static_cast<QWidget*>(b.f.Edit5), static_cast<QWidget*>(b.f.SpeedButton17),
                           static_cast<QWidget*>(b.f.SpeedButton1), static_cast<QWidget*>(b.f.SpeedButton8)})
            if (w) {
                EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
            }
        EXPECT_EQ(b.f.Edit1 != nullptr, p->hasEdit1Key);

        // "before" is set so that the reload on reopening visibly rewrites Label3 to the chip's
        // loadedStatus.
        b.m.Label3->setText(QStringLiteral("before"));
        b.Reopen();
        EXPECT_EQ(b.m.Label3->text().toStdString(), b.s.core.chip.Chip().loadedStatus) << "update image reloaded";
        for (QWidget* w : {b.f.SpeedButton2, b.f.SpeedButton7, b.f.SpeedButton21, b.f.SpeedButton22})
            EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
        for (QWidget* w : {b.f.SpeedButton4, b.f.SpeedButton5, b.f.SpeedButton6})
            EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
        EXPECT_FALSE(b.f.Obnovl->isHidden());
        EXPECT_TRUE(b.f.Edit2->isEnabled());
    }
}

// The main window's controls a wrong code hides, by mode.
std::set<std::string> HiddenAfterWrongCode(const VariantProfile& p, bool updateMode)
{
    // Nine names are hidden in both modes, and SpeedButton3 is added only with boot file loading.
    // Update mode adds GroupBox2 and Panel4, plus Label4 and Edit1 with boot loading; production
    // mode adds SpeedButton4 instead. For example, a profile with boot loading in update mode gets
    // 9 + 1 + 2 + 2 = 14 names.
    std::set<std::string> s = {"Prog",          "ReadChip",      "Sravn",  "SpeedButton7", "SpeedButton10",
                               "SpeedButton11", "SpeedButton16", "Label2", "GroupBox3"};
    if (p.hasBootFileLoad)
        s.insert("SpeedButton3");
    if (updateMode) {
        s.insert({"GroupBox2", "Panel4"});
        if (p.hasBootFileLoad)
            s.insert({"Label4", "Edit1"});
    } else {
        s.insert("SpeedButton4");
    }
    return s;
}

// Names of the main window's own controls (not those inside its groups).
std::vector<QWidget*> MainControls(TProg12& m)
{
    std::vector<QWidget*> out;
    // Only direct children are taken, so controls inside groups and panels are left out. Unnamed
    // widgets and Qt's own "qt_" helper widgets are dropped.
    for (QWidget* w : m.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            out.push_back(w);
    return out;
}

TEST(ParametersPanel, WrongCodeLocksTheMainWindowDownByMode)
{
    for (const VariantProfile* p : kProfiles) {
        // Each profile runs in both modes, so the expected set is checked against the
        // mode-dependent part of HiddenAfterWrongCode.
        for (bool production : {false, true}) {
            SCOPED_TRACE(testing::Message() << p->programName << (production ? " production" : " update"));
            PanelBench b(*p, production);
            // Everything on show first, so that what the wrong code hides shows.
            b.Code("KVORT");
            // After the right code, "Aktivation 2" shows the program's commands. Obnovl must end
            // up checked only in update mode.
            b.f.SpeedButton4->click();
            ASSERT_EQ(b.f.Obnovl->isChecked(), !production);

            // Lower case counts as wrong, so the code comparison is case-sensitive. The code box
            // is still emptied.
            b.Code("kvort"); // the right letters in lower case
            EXPECT_TRUE(b.f.Edit3->text().isEmpty());
            std::set<std::string> hidden;
            for (QWidget* w : MainControls(b.m))
                if (w->isHidden())
                    hidden.insert(w->objectName().toStdString());
            std::set<std::string> expected = HiddenAfterWrongCode(*p, !production);
            // Hidden already by the design: the hidden partners and, in
            // update mode, "Параметры" (nothing of the code shows it).
            for (const char* partner : {"SpeedButton9", "SpeedButton14", "SpeedButton15"})
                expected.insert(partner);
            if (!p->hasBootFileLoad)
                expected.insert("SpeedButton3");
            if (!production)
                expected.insert("Param");
            // The comparison is of whole sets. A control hidden beyond the expected set fails the
            // test, just as one left shown does.
            EXPECT_EQ(hidden, expected);

            // On the panel: the engineering controls go, "Rd SN" stays, and
            // not even the update-image path can be changed.
            for (QWidget* w :
                 {b.f.SpeedButton2, b.f.SpeedButton7, b.f.SpeedButton21, b.f.SpeedButton22, b.f.SpeedButton4})
                EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
            EXPECT_TRUE(b.f.Obnovl->isHidden());
            EXPECT_FALSE(b.f.SpeedButton5->isHidden());
            for (QWidget* w : {static_cast<QWidget*>(b.f.Edit1), static_cast<QWidget*>(b.f.Edit2),
                               static_cast<QWidget*>(b.f.Edit5), static_cast<QWidget*>(b.f.SpeedButton17),
                               static_cast<QWidget*>(b.f.SpeedButton1), static_cast<QWidget*>(b.f.SpeedButton8)})
                if (w) {
                    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
                }
            // A wrong code only locks the controls and never produces a message.
            EXPECT_TRUE(b.s.host.infos.empty()) << "a wrong code is not reported";
        }
    }
}

TEST(ParametersPanel, EmptyCodeIsAWrongCode)
{
    PanelBench b(kProfile4620, true);
    // An empty code takes the wrong-code path: in production mode it hides Prog and SpeedButton4
    // on the main window.
    b.Code("");
    EXPECT_TRUE(b.m.Prog->isHidden());
    EXPECT_TRUE(b.m.SpeedButton4->isHidden());
}

TEST(ParametersPanel, ActivationTwoShowsTheCommandsOfTheProgram)
{
    struct Case {
        const VariantProfile* profile;
        std::set<std::string> shown;
    };
    // These are the thirteen main-window controls that "Aktivation 2" shows in update mode for
    // every profile. modupd4620's set adds SpeedButton3, Label4 and Edit1, making 13 + 3 = 16.
    const std::set<std::string> common = {"Prog",          "SpeedButton4",  "ReadChip",      "Sravn",  "SpeedButton7",
                                          "SpeedButton10", "SpeedButton11", "SpeedButton16", "Label2", "GroupBox3",
                                          "GroupBox2",     "Panel4",        "Otl_oborud"};
    std::set<std::string> with4620 = common;
    with4620.insert({"SpeedButton3", "Label4", "Edit1"});
    const Case cases[] = {{&kProfile4620, with4620}, {&kProfile2520, common}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile->programName);
        PanelBench b(*c.profile, false);
        b.Code("KVORT");
        // Everything is hidden first, so that what counts as shown is exactly what the button
        // turns on.
        for (QWidget* w : MainControls(b.m))
            w->hide();
        b.f.SpeedButton4->click();
        std::set<std::string> shown;
        for (QWidget* w : MainControls(b.m))
            if (!w->isHidden())
                shown.insert(w->objectName().toStdString());
        EXPECT_EQ(shown, c.shown);
        // The size check repeats the set comparison as a count: 16 for 4620 and 13 for 2520.
        EXPECT_EQ(shown.size(), c.profile == &kProfile4620 ? 16u : 13u);
        EXPECT_FALSE(b.f.isHidden()) << "the panel itself is not changed";
    }
}

// The path box follows the file highlighted in the dialog, also when the
// dialog is then cancelled; a file opened from the dialog lands there too.
TEST(ParametersPanel, FileDialogsFillThePathBoxes)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        PanelBench b(*p, true);
        const QString file = b.cwd.Path(QStringLiteral("Boot4620.HEX"));
        const QString other = b.cwd.Path(QStringLiteral("other.crp"));
        // Both files are created empty in the temporary directory, so the dialog can highlight one
        // and open the other.
        for (const QString& f : {file, other}) {
            QFile out(f);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        }
        b.Code("KVORT");
        struct Row {
            ui::SpeedButton* browse;
            QFileDialog* dialog;
            QLineEdit* box;
            const char* filter;
        };
        // The first filter has a double blank after "Intel", and the others a single one. Without
        // hasEdit1Key, there is no third row and OpenDialog1 is null.
        std::vector<Row> rows = {{b.f.SpeedButton1, b.f.OpenDialog2, b.f.Edit2, "Intel  *.hex/*.crp (*.hex *.crp)"},
                                 {b.f.SpeedButton8, b.f.OpenDialog3, b.f.Edit5, "Intel *.hex/*.crp (*.hex *.crp)"}};
        if (p->hasEdit1Key)
            rows.push_back({b.f.SpeedButton17, b.f.OpenDialog1, b.f.Edit1, "Intel *.hex/*.crp (*.hex *.crp)"});
        else
            EXPECT_EQ(b.f.OpenDialog1, nullptr);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.box->objectName().toStdString());
            ASSERT_NE(r.dialog, nullptr);
            // The toolkit's dialog shows a filter with its blanks simplified.
            EXPECT_EQ(r.dialog->nameFilters(), QStringList{QString::fromUtf8(r.filter).simplified()});
            // The box is given "c:\" first so that any change the dialog makes shows.
            r.box->setText(QStringLiteral("c:\\"));
            // Highlight a folder, then a file, then cancel.
            QTimer::singleShot(0, r.dialog, [&] {
                emit r.dialog->currentChanged(b.cwd.Path(QString()));
                emit r.dialog->currentChanged(file);
                r.dialog->reject();
            });
            r.browse->click();
            EXPECT_EQ(r.box->text(), QDir::toNativeSeparators(file));
            // A file name typed into the dialog and opened.
            QTimer::singleShot(0, r.dialog, [&] {
                // This relies on the toolkit's own dialog exposing its name box as "fileNameEdit".
                // If the box is missing, the dialog is rejected so that click returns instead of
                // waiting.
                auto* name = r.dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!name) {
                    ADD_FAILURE() << "no file name box";
                    r.dialog->reject();
                    return;
                }
                name->setText(other);
                static_cast<QDialog*>(r.dialog)->accept(); // "Открыть"
            });
            r.browse->click();
            // A file opened by its typed name lands in the box the same way a highlighted one
            // does.
            EXPECT_EQ(r.box->text(), QDir::toNativeSeparators(other));
        }
    }
}

} // namespace
} // namespace korv::test
