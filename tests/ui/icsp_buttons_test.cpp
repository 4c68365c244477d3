// The ICSP commands as the operator starts them: the program's windows on a
// simulated station, buttons clicked, results read from the log, the labels
// and the chip model.
#include "tests/support/Bench.h"
#include "tests/support/Files.h"
#include "tests/support/Profiles.h"

#include "ui/AppWindows.h"
#include "ui/QtUiHost.h"
#include "ui/prog_12.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

namespace korv::test {
namespace {

// The program's windows in production mode over a simulated station, in an
// empty working directory.
struct WindowBench {
    WindowBench(ChipType chip, Adapters adapters, Contents contents)
        : oldCwd(QDir::currentPath()), station(Bench::Config(chip, adapters, contents)),
          unit(station.Ftdi(), station.Ticks()), core(ProfileFor(chip), host, station.Ticks())
    {
        QDir::setCurrent(cwd.path());
        core.hw.Attach(station.Port(), unit);
        core.hw.portProg.Lpt().PresetDataShadow();
        korv::StartOptions o;
        o.argv0 = "korv_ui_tests";
        o.production = true;
        windows = std::make_unique<korv::AppWindows>(core, host, o);
        korv::ConnectSubsystems(core, *windows);
        host.recordDialogs = true;
    }
    ~WindowBench()
    {
        windows.reset();
        QDir::setCurrent(oldCwd);
    }

    korv::TProg12& Main() { return *windows->Prog12; }
    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        for (const QString& l : windows->Prog12->Memokno->toPlainText().split('\n', Qt::SkipEmptyParts))
            lines.push_back(l.toStdString());
        return lines;
    }
    uint16_t FlashWord(uint32_t w)
    {
        return static_cast<uint16_t>(station.Chip().Flash()[2 * w] | (station.Chip().Flash()[2 * w + 1] << 8));
    }

    QTemporaryDir cwd;
    QString oldCwd;
    korv::sim::Station station;
    korv::D2XXUnit unit; // the program's D2XX layer over the station's libftdi
    korv::QtUiHost host;
    korv::AppCore core;
    std::unique_ptr<korv::AppWindows> windows;
};

// A "BOOT" file of the given bytes from address 0 in the working directory,
// loaded over the update image as the "BOOT" load button does it.
void LoadBootFile(WindowBench& w, const std::vector<uint8_t>& bytes)
{
    std::string hex;
    for (size_t a = 0; a < bytes.size(); a += 16)
        hex += korv::testutil::Data(
                   static_cast<uint16_t>(a),
                   std::vector<uint8_t>(bytes.begin() + a, bytes.begin() + std::min(a + 16, bytes.size()))) +
               "\r\n";
    hex += ":00000001FF\r\n";
    const std::string path = w.cwd.filePath(QStringLiteral("Boot452.HEX")).toStdString();
    korv::testutil::WriteFile(path, hex);
    w.host.SetText(w.core.chip.FileBox(), path);
    w.Main().SpeedButton3Click();
    ASSERT_TRUE(w.core.images.BootImageLoaded);
}

// The warning's "Да" identifies the chip; " Запись "BOOT"" writes the boot
// area from the "BOOT" file; the compare button then finds no difference;
// the controls are usable again afterwards.
TEST(Windows, DetectWriteAndCompareThroughTheButtons)
{
    for (Adapters adapters : {Adapters::Kerdis, Adapters::Vantrel}) {
        SCOPED_TRACE(AdapterName(adapters));
        WindowBench w(ChipType::PIC18F452, adapters, Contents::Blank);
        ASSERT_TRUE(w.windows->ConnectProgrammer);
        w.windows->ConnectProgrammer();
        EXPECT_TRUE(w.host.Checked(ctl::Prog12::CheckBox2));
        EXPECT_EQ(w.host.Checked(ctl::Prog12::CheckUSB), adapters == Adapters::Vantrel);
        EXPECT_EQ(w.core.chip.BootWords, 384);

        std::vector<uint8_t> boot(2 * 384);
        for (uint32_t i = 0; i < boot.size(); ++i)
            boot[i] = static_cast<uint8_t>(i * 7 + 3);
        LoadBootFile(w, boot);
        w.Main().Prog->click();
        EXPECT_EQ(w.Log(), (std::vector<std::string>{"Прогр. OK"}));
        for (uint32_t i = 0; i < 2 * 384; ++i)
            ASSERT_EQ(w.station.Chip().Flash()[i], static_cast<uint8_t>(i * 7 + 3)) << i;
        EXPECT_EQ(w.station.Chip().Flash()[2 * 384], 0xFF);
        EXPECT_TRUE(w.Main().Prog->isEnabled());
        EXPECT_TRUE(w.Main().ReadChip->isEnabled());

        w.Main().Sravn->click();
        EXPECT_EQ(w.Log(), (std::vector<std::string>{"Сравнение ОК"}));
        w.station.Chip().Flash()[10] = 0x00;
        w.Main().Sravn->click();
        EXPECT_EQ(w.Log(), (std::vector<std::string>{"  A: Эт.5049 Рез.5000", "Кол. ошибок. = 1 "}));
        EXPECT_EQ(w.station.Chip().Violations().size(), 0u);
    }
}

// "Чтение прогр. памяти" fills ChipImage and shows it; RD ID shows the ID
// words; the erase button erases and, per variant, ends in programming mode
// or with the module released.
TEST(Windows, ReadIdAndEraseThroughTheButtons)
{
    for (ChipType chip : {ChipType::PIC18F4620, ChipType::PIC18F2520}) {
        SCOPED_TRACE(korv::sim::ChipName(chip));
        WindowBench w(chip, Adapters::Vantrel, Contents::Module);
        w.windows->ConnectProgrammer();
        ASSERT_TRUE(w.host.Checked(ctl::Prog12::Prog4520));
        if (korv::test::Is2520(w.core.profile))
            w.core.chip.ProgramWords = 256;

        w.Main().ReadChip->click();
        EXPECT_EQ(w.core.images.DumpSource, korv::kDumpChip);
        EXPECT_EQ(w.core.images.ChipImage[0], w.station.Chip().Flash()[0]);
        EXPECT_EQ(w.core.images.ChipImage[511], w.station.Chip().Flash()[511]);
        EXPECT_EQ(w.Log().at(0), "Данные кристалла.");

        w.Main().SpeedButton11->click();
        const auto id = w.station.Chip().IdLocations();
        EXPECT_EQ(w.Main().Label2->text().toStdString(),
                  korv::Format("d[0]=%x d[1]=%x d[2]=%x d[3]=%x",
                               {id[0] | id[1] << 8, id[2] | id[3] << 8, id[4] | id[5] << 8, id[6] | id[7] << 8}));

        w.Main().SpeedButton18->click();
        EXPECT_EQ(w.FlashWord(0), 0xFFFF);
        EXPECT_TRUE(w.Main().SpeedButton12->isChecked());
        EXPECT_EQ(w.station.Bus().Vpp(), korv::test::Is4620(w.core.profile));
        EXPECT_TRUE(w.Main().Prog->isEnabled());

        // "WR ID" puts the words read before the erase back.
        w.Main().SpeedButton10->click();
        EXPECT_EQ(w.station.Chip().IdLocations()[2], static_cast<uint8_t>(w.core.icsp.IdWords[1]));
        EXPECT_EQ(w.station.Chip().IdLocations()[5], static_cast<uint8_t>(w.core.icsp.IdWords[2] >> 8));
        EXPECT_EQ(w.station.Chip().Violations().size(), 0u);
    }
}

} // namespace
} // namespace korv::test
