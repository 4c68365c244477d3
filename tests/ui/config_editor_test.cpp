// The configuration editor: its fields (the WRITE column shows ConfigImage
// as bit strings, the bit row maps CheckBox(n+1) to bit n), and the editor
// at work on the simulated station: choosing, explaining, editing, writing,
// the two modes and reopening.
#include "tests/support/Windows.h"

#include "app/ConfigExplain.h"

#include <cstring>

namespace korv::test {
namespace {

TEST(ConfigEditor, RowsCarryTheirCaptionsAndFieldNames)
{
    Station s(kProfile4620, true);
    TFormConfig& f = *s.windows->FormConfig;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Чтение/запись слова конфигурации."));
    EXPECT_EQ(f.RowCaptions[0]->text(), QStringLiteral(" Config1L 300000h "));
    EXPECT_EQ(f.RowCaptions[10]->text(), QStringLiteral(" Config6L 30000Ah "));
    EXPECT_EQ(f.RowCaptions[14]->text(), QStringLiteral(" DEVID1   3FFFFEh "));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(s.host.Find("FormConfig.LabeledEdit" + std::to_string(i + 1)), f.LabeledEdit[i]) << i;
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.host.Find("FormConfig.Edit" + std::to_string(i + 1)), f.Edit[i]);
        EXPECT_TRUE(f.Edit[i]->isReadOnly());
        EXPECT_FALSE(f.Edit[i]->isEnabled()) << "WRITE fields start in view mode";
        EXPECT_EQ(f.Select[i]->objectName().toStdString(), kConfigSelectNames[i]);
        EXPECT_FALSE(f.Select[i]->isChecked()) << "no byte is selected at start";
    }
    EXPECT_FALSE(f.SpeedButton2->isEnabled());
    EXPECT_TRUE(f.SpeedButton9->isChecked()) << "view mode";
    EXPECT_NE(s.host.Find(ctl::FormConfig::StaticText1), nullptr);
}

TEST(ConfigEditor, ShowingTheWindowRefreshesTheWriteColumnFromConfigImage)
{
    Station s(kProfile2520, true);
    TFormConfig& f = *s.windows->FormConfig;
    for (int i = 0; i < 14; ++i)
        s.core.images.ConfigImage[i] = static_cast<uint8_t>(1u << (i % 8));
    s.core.images.ConfigImage[13] = 0xA5;
    f.show();
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(f.Edit[i]->text().toStdString(), ByteStrToBin(static_cast<uint8_t>(1u << (i % 8)))) << i;
    EXPECT_EQ(f.Edit[0]->text(), QStringLiteral("00000001"));
    EXPECT_EQ(f.Edit[7]->text(), QStringLiteral("10000000"));
    EXPECT_EQ(f.Edit[13]->text(), QStringLiteral("10100101"));
    f.hide();
}

TEST(ConfigEditor, BitRowMapsCheckBoxNPlusOneToBitN)
{
    Station s(kProfile4620, true);
    TFormConfig& f = *s.windows->FormConfig;
    f.ByteToCheckBox(0xA5);
    const bool ticked[8] = {true, false, true, false, false, true, false, true}; // CheckBox1..CheckBox8
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(s.host.Checked(ControlName("FormConfig.CheckBox" + std::to_string(n + 1))), ticked[n]) << n;
    // Every value survives the round trip, and every box is rewritten.
    for (int v = 0; v < 256; ++v) {
        f.ByteToCheckBox(static_cast<uint8_t>(v));
        ASSERT_EQ(f.CheckBoxToByte(), v);
    }
    // The bit labels read 7 .. 0 from left to right.
    for (int n = 0; n < 7; ++n)
        EXPECT_GT(f.BitLabel[n]->x(), f.BitLabel[n + 1]->x());
}

// ---- The editor at work on the simulated station ----------------------------

// The windows of one program on its larger chip's module over USB, the chip
// detected as "Да" detects it, in production mode.
struct EditorBench {
    explicit EditorBench(const VariantProfile& p) : s(p, "--simulate=usb", true), f(*s.windows->FormConfig)
    {
        s.windows->ConnectProgrammer();
        f.show();
    }
    ~EditorBench() { f.hide(); }
    std::vector<std::string> Memo() const
    {
        std::vector<std::string> lines;
        const QString text = f.Memoconfig->toPlainText();
        if (!text.isEmpty())
            for (const QString& l : text.split(QLatin1Char('\n')))
                lines.push_back(l.toStdString());
        return lines;
    }
    std::vector<bool> Boxes() const
    {
        std::vector<bool> ticked;
        for (QCheckBox* c : f.CheckBox)
            ticked.push_back(c->isChecked());
        return ticked;
    }
    sim::Pic18& Chip() { return s.backends.Station()->Chip(); }

    TempCwd cwd;
    SimStation s;
    TFormConfig& f;
};

TEST(ConfigEditorAtWork, ChoiceTicksTheBoxesOfTheWriteValueAndExplainsTheByte)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        EditorBench b(*p);
        b.s.core.images.ConfigImage[5] = 0xA5;
        b.f.hide();
        b.f.show();
        EXPECT_EQ(b.f.Edit[5]->text(), QStringLiteral("10100101"));
        b.f.ReadConfig->click();
        ASSERT_NE(b.f.LabeledEdit[5]->text(), QStringLiteral("10100101")) << "READ differs from WRITE";

        b.f.Select[5]->click();
        // CheckBox1, CheckBox3, CheckBox6 and CheckBox8: bits 0, 2, 5 and 7.
        EXPECT_EQ(b.Boxes(), (std::vector<bool>{true, false, true, false, false, true, false, true}));
        EXPECT_TRUE(b.f.Select[5]->isChecked());
        b.f.Select[5]->click();
        EXPECT_TRUE(b.f.Select[5]->isChecked()) << "pressing again keeps it down";
        b.f.Select[6]->click();
        EXPECT_FALSE(b.f.Select[5]->isChecked());
        EXPECT_EQ(b.f.SelectedRow(), 6);
    }
}

// The fitted chip picks the explanation set: the model's answer, not a
// window's tick mark.
TEST(ConfigEditorAtWork, EveryChoiceShowsTheExplanationOfTheFittedChip)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        EditorBench b(*p);
        for (bool newChip : {false, true}) {
            SCOPED_TRACE(newChip ? "newer chip" : "older chip");
            b.s.core.chip.SetIdentified(b.s.host, newChip);
            for (int row = 0; row < 14; ++row) {
                b.f.Select[row]->click();
                const ConfigExplanation e = ExplainConfigByte(newChip, row);
                ASSERT_EQ(b.Memo(), std::vector<std::string>(e.lines.begin(), e.lines.begin() + e.count)) << row;
            }
            b.f.Select[6]->click(); // CONFIG4L
            const std::vector<std::string> memo = b.Memo();
            ASSERT_EQ(memo.size(), newChip ? 16u : 12u);
            const char* const names[2][4] = {
                {"STVREN Stack Overflow/Underflow Reset Enable bit", "LVP Low Voltage Programming Enable bit",
                 "BKBUG Background Debugger Enable bit", nullptr},
                {"DEBUG Background Debugger Enable bit", "XINST: Extended Instruction Set Enable bit",
                 "LVP Low Voltage Programming Enable bit", "STVREN Stack Overflow/Underflow Reset Enable bit"}};
            for (int k = 0; k < 4 && names[newChip][k]; ++k)
                EXPECT_EQ(memo[4 * k + 1], names[newChip][k]);
        }
        // A chip not identified reads as the older chip's set.
        b.s.core.chip.SetUnidentified(b.s.host);
        b.f.Select[3]->click();
        EXPECT_EQ(b.Memo().size(), 14u);
    }
}

TEST(ConfigEditorAtWork, ChangeSelectedWordBeforeAnyChoiceChangesNothing)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        EditorBench b(*p);
        uint8_t before[14];
        std::memcpy(before, b.s.core.images.ConfigImage, sizeof before);
        QStringList shown;
        for (QLineEdit* e : b.f.Edit)
            shown << e->text();
        for (QCheckBox* c : b.f.CheckBox)
            c->setChecked(true);
        b.f.IzmConfig->click();
        b.f.SpeedButton8->click();
        EXPECT_EQ(std::memcmp(before, b.s.core.images.ConfigImage, sizeof before), 0);
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(b.f.Edit[i]->text(), shown[i]) << i;
    }
}

// Select, change mode, tick, "Изменить выбранное слово", write: the chip
// holds the new byte, the verdict shows, and the READ column keeps the
// last read until the next one.
TEST(ConfigEditorAtWork, EditAndWriteOneByte)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        EditorBench b(*p);
        b.f.ReadConfig->click();
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(b.f.LabeledEdit[i]->text().toStdString(), ByteStrToBin(b.s.core.icsp.ChipConfig[i])) << i;
        EXPECT_EQ(b.s.core.icsp.ChipConfig[IcspState::kDevid2Index], b.Chip().Devid2());
        EXPECT_EQ(b.s.core.icsp.ChipConfig[3], b.Chip().Config()[3]);
        // Write back what the chip holds, with the watchdog bit of CONFIG2H
        // inverted.
        std::memcpy(b.s.core.images.ConfigImage, b.s.core.icsp.ChipConfig, 14);
        const QString readColumn = b.f.LabeledEdit[3]->text();
        const uint8_t edited = b.Chip().Config()[3] ^ 0x01;
        b.f.StaticText1->setText(QStringLiteral("old verdict"));

        b.f.Select[3]->click();
        b.f.IzmConfig->click();
        EXPECT_TRUE(b.f.StaticText1->text().isEmpty()) << "change mode empties the verdict";
        EXPECT_TRUE(b.f.SpeedButton2->isEnabled());
        b.f.CheckBox[0]->click();
        ASSERT_EQ(b.f.CheckBoxToByte(), edited);
        b.f.SpeedButton8->click();
        EXPECT_EQ(b.s.core.images.ConfigImage[3], edited);
        EXPECT_EQ(b.f.Edit[3]->text().toStdString(), ByteStrToBin(edited));
        EXPECT_EQ(b.f.Memoconfig->toPlainText().isEmpty(), false) << "the memo is not touched";

        b.f.SpeedButton2->click();
        EXPECT_EQ(b.f.StaticText1->text(), QStringLiteral("Конфигурация OK"));
        EXPECT_EQ(b.Chip().Config()[3], edited);
        EXPECT_EQ(b.f.LabeledEdit[3]->text(), readColumn) << "READ keeps the last read";
        b.f.ReadConfig->click();
        EXPECT_EQ(b.f.LabeledEdit[3]->text().toStdString(), ByteStrToBin(edited));
        EXPECT_TRUE(b.Chip().Violations().empty());
    }
}

// Change mode locks the "Выбор" buttons, except CONFIG2L's in modupd2520;
// view mode and every reopening give them back and lock the write button.
TEST(ConfigEditorAtWork, ModesAndReopening)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        EditorBench b(*p);
        b.f.ReadConfig->click();
        b.f.Select[2]->click();
        const QString memo = b.f.Memoconfig->toPlainText();
        b.f.IzmConfig->click();
        for (int i = 0; i < 14; ++i) {
            EXPECT_TRUE(b.f.Edit[i]->isEnabled()) << i;
            EXPECT_EQ(b.f.Select[i]->isEnabled(), i == 2 && p->configChoiceEnabledInChange) << i;
        }
        if (p->configChoiceEnabledInChange) {
            b.f.Select[5]->click(); // locked: nothing moves
            EXPECT_EQ(b.f.SelectedRow(), 2);
        }
        b.f.SpeedButton9->click();
        if (p->configChoiceEnabledInChange) {
            // While editing another row, CONFIG2L's "Выбор" moves the
            // choice there, with its boxes and explanation.
            b.f.Select[5]->click();
            b.f.IzmConfig->click();
            b.s.core.images.ConfigImage[2] = 0x81;
            b.f.Select[2]->click();
            EXPECT_EQ(b.f.SelectedRow(), 2);
            EXPECT_EQ(b.f.CheckBoxToByte(), 0x81);
            EXPECT_EQ(b.f.Memoconfig->toPlainText(), memo);
            b.f.SpeedButton9->click();
        }
        for (int i = 0; i < 14; ++i) {
            EXPECT_FALSE(b.f.Edit[i]->isEnabled()) << i;
            EXPECT_TRUE(b.f.Select[i]->isEnabled()) << i;
        }
        EXPECT_FALSE(b.f.SpeedButton2->isEnabled());

        // Leave in change mode; the next opening starts in view mode with
        // the read, the choice and the memo kept.
        b.f.IzmConfig->click();
        const QString read0 = b.f.LabeledEdit[0]->text();
        b.f.close();
        EXPECT_FALSE(b.f.isVisible());
        b.s.core.images.ConfigImage[0] = 0x5A;
        b.f.show();
        EXPECT_TRUE(b.f.SpeedButton9->isChecked());
        EXPECT_FALSE(b.f.IzmConfig->isChecked());
        EXPECT_FALSE(b.f.SpeedButton2->isEnabled());
        EXPECT_FALSE(b.f.Edit[0]->isEnabled());
        EXPECT_TRUE(b.f.Select[7]->isEnabled());
        EXPECT_EQ(b.f.LabeledEdit[0]->text(), read0);
        EXPECT_FALSE(read0.isEmpty());
        EXPECT_EQ(b.f.Memoconfig->toPlainText(), memo);
        EXPECT_EQ(b.f.SelectedRow(), 2);
        EXPECT_EQ(b.f.Edit[0]->text(), QStringLiteral("01011010")) << "WRITE follows ConfigImage";
    }
}

} // namespace
} // namespace korv::test
