// Start-up and shutdown of the program: the settings file, the connector
// warning, the mode flag, the hidden tick window, the options and the
// window pictures.
#include "tests/support/Files.h"
#include "tests/support/Windows.h"

#include "app/IniFile.h"
#include "base/Format.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalBlocker>

#include <sys/stat.h>
#include <unistd.h>

namespace korv::test {
namespace {

// Checks the program's start-up and shutdown inside a temporary working directory. A test writes
// the sample settings file with WriteAll, builds a Station for each variant profile and lets its
// StartUp answer the connector warning, then compares the windows, the core settings and the line
// layer with the file's values. The shutdown tests close the main window inside an inner scope, so
// the Station is gone before ReadAll, the modification time or lstat look at the file again. The
// later tests check window texts, the warning's gauge timer, control lookup through QtUiHost,
// option parsing and the rendered window pictures.
std::string ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty string, so a missing settings file simply
    // compares unequal to kSampleIni.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

void WriteAll(const QString& path, const std::string& text)
{
    QFile f(path);
    // A fatal assertion in a void helper returns only from WriteAll, not from the calling test,
    // which goes on with whatever the file holds.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

// CRLF line ends and exact byte comparisons later mean that any rewrite of the file shows up.
// ConfigWrite[1] does not fit in a byte, ConfigWrite[2] to [12] are absent, and AdrLpt is decimal.
const char kSampleIni[] = "[FormConfig]\r\n"
                          "ConfigWrite[0]=165\r\n"
                          "ConfigWrite[1]=300\r\n"
                          "ConfigWrite[13]=7\r\n"
                          "[Form_Param]\r\n"
                          "Edit1=d:\\fw\\update.hex\r\n"
                          "Edit2=d:\\fw\\boot4620.hex\r\n"
                          "Edit5=d:\\fw\\boot452.crp\r\n"
                          "ConfigChip=0x2A\r\n"
                          "AdrLpt=956\r\n";

TEST(StartUp, SettingsOfTheWorkingDirectoryFillTheWindows)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        TempCwd cwd;
        // The file is written before the Station exists, so the program finds it already in place.
        WriteAll(cwd.SettingsFile(), kSampleIni);
        Station s(*p, false);
        ASSERT_TRUE(s.StartUp(true));

        // Canonical forms are compared so that two spellings of the same file count as equal.
        EXPECT_EQ(QFileInfo(QString::fromStdString(s.core.settings.SettingsPath)).canonicalFilePath(),
                  QFileInfo(cwd.SettingsFile()).canonicalFilePath());
        // 165 is 128+32+4+1, shown as the eight binary digits 10100101.
        EXPECT_EQ(s.windows->FormConfig->Edit[0]->text(), QStringLiteral("10100101"));
        // 300 is 0x12C, and its low byte 0x2C is 44, which is 00101100.
        EXPECT_EQ(s.windows->FormConfig->Edit[1]->text(), QStringLiteral("00101100")) << "300 keeps its low 8 bits";
        EXPECT_EQ(s.windows->FormConfig->Edit[13]->text(), QStringLiteral("00000111"));
        EXPECT_EQ(s.windows->Form_Param->Edit2->text(), QStringLiteral("d:\\fw\\boot4620.hex"));
        EXPECT_EQ(s.windows->Form_Param->Edit5->text(), QStringLiteral("d:\\fw\\boot452.crp"));
        // Only profiles with hasEdit1Key create the Edit1 box. For the others the pointer is null
        // and the file's Edit1 key goes unused.
        if (p->hasEdit1Key)
            EXPECT_EQ(s.windows->Form_Param->Edit1->text(), QStringLiteral("d:\\fw\\update.hex"));
        else
            EXPECT_EQ(s.windows->Form_Param->Edit1, nullptr);
        EXPECT_EQ(s.core.settings.ConfigChip, 0x2A);
        EXPECT_EQ(s.core.settings.LptBase, 956);
        // The value read from the file must reach both the core settings and the line layer.
        EXPECT_EQ(s.core.hw.portProg.Lpt().LptBase, 956) << "the line layer uses the address read";
        // The update image is loaded after the warning.
        EXPECT_EQ(s.host.Text(ctl::Prog12::Label3), p->oldChip.loadedStatus);
    }
}

TEST(StartUp, WarningYesRunsDetectionThenProceeds)
{
    TempCwd cwd;
    Station s(kProfile4620, false);
    int detections = 0;
    bool warningOpenDuringDetection = false;
    // The hook takes the place of detection. It counts its calls and records whether the warning
    // was still on screen when it ran.
    s.windows->ConnectProgrammer = [&] {
        ++detections;
        warningOpenDuringDetection = s.windows->Form_Pred->isVisible();
    };
    EXPECT_TRUE(s.StartUp(true));
    EXPECT_EQ(detections, 1);
    // Detection runs while the warning is open, and the warning is hidden only after it.
    EXPECT_TRUE(warningOpenDuringDetection);
    EXPECT_FALSE(s.windows->Form_Pred->isVisible());
    EXPECT_TRUE(s.Main().isVisible());
}

// "Нет" ends the program without writing anything, even in production mode
// where closing the main window otherwise writes the settings.
TEST(StartUp, WarningNoEndsTheProgramWithoutWriting)
{
    for (const VariantProfile* p : kProfiles) {
        for (bool fileExists : {false, true}) {
            SCOPED_TRACE(testing::Message() << p->programName << (fileExists ? " with file" : " without file"));
            TempCwd cwd;
            if (fileExists)
                WriteAll(cwd.SettingsFile(), kSampleIni);
            // The second argument is the production flag, as the mode-flag test below shows with
            // the same argument.
            Station s(*p, true);
            int detections = 0;
            s.windows->ConnectProgrammer = [&] { ++detections; };
            // StartUp(false) answers "Нет" and reports that the program does not go on.
            // StartUp(true) elsewhere answers "Да".
            EXPECT_FALSE(s.StartUp(false));
            EXPECT_EQ(detections, 0);
            for (QWidget* w : QApplication::topLevelWidgets())
                EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString() << " still open";
            EXPECT_EQ(s.host.Text(ctl::Prog12::Label3), "") << "no image is loaded after \"Нет\"";
            // Without a file none is created. With one, its bytes stay exactly as written.
            EXPECT_EQ(QFile::exists(cwd.SettingsFile()), fileExists);
            if (fileExists) {
                EXPECT_EQ(ReadAll(cwd.SettingsFile()), kSampleIni);
            }
        }
    }
}

TEST(Shutdown, UpdateModeLeavesTheSettingsFileUntouched)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        TempCwd cwd;
        // Update mode (production false) must neither rewrite an existing file nor create a
        // missing one.
        WriteAll(cwd.SettingsFile(), kSampleIni);
        const QDateTime stamp = QFileInfo(cwd.SettingsFile()).lastModified();
        {
            Station s(*p, false);
            ASSERT_TRUE(s.StartUp(true));
            // These changes would be saved in production mode. Here they must not reach the file.
            s.windows->Form_Param->Edit2->setText(QStringLiteral("changed"));
            s.core.images.ConfigImage[0] = 0;
            s.Main().close();
        }
        EXPECT_EQ(ReadAll(cwd.SettingsFile()), kSampleIni);
        // Both the bytes and the modification time must match after the run.
        EXPECT_EQ(QFileInfo(cwd.SettingsFile()).lastModified(), stamp);

        // A second directory with no settings file. Closing the main window there must leave no
        // file behind.
        TempCwd empty;
        {
            Station s(*p, false);
            ASSERT_TRUE(s.StartUp(true));
            s.Main().close();
        }
        EXPECT_FALSE(QFile::exists(empty.SettingsFile()));
    }
}

TEST(Shutdown, ClosingBeforeTheStartUpReadKeepsTheFile)
{
    TempCwd cwd;
    WriteAll(cwd.SettingsFile(), kSampleIni);
    {
        Station s(kProfile4620, true);
        s.Main().show();
        // In production mode, a close before StartUp must neither report an error nor touch the
        // file.
        s.Main().close(); // before the start-up dialogue ran
        EXPECT_TRUE(s.host.errors.empty());
    }
    EXPECT_EQ(ReadAll(cwd.SettingsFile()), kSampleIni);
}

TEST(Shutdown, ProductionModeWritesTheSettings)
{
    struct Case {
        const VariantProfile* profile;
        const char* edit1;  // update-file path (modupd4620 only)
        bool configWritten; // ConfigWrite keys replaced
    };
    // Edit1 decides the ConfigWrite keys: the .bin extension in either letter case leads to
    // rewriting them, while .hex and .crp leave them as read. modupd2520 has no Edit1 box.
    const Case cases[] = {
        {&kProfile4620, "d:\\fw\\update.bin", true},
        {&kProfile4620, "d:\\fw\\update.BiN", true},
        {&kProfile4620, "d:\\fw\\update.hex", false},
        {&kProfile4620, "d:\\fw\\update.crp", false},
        {&kProfile2520, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.profile->programName << " " << (c.edit1 ? c.edit1 : "-"));
        TempCwd cwd;
        WriteAll(cwd.SettingsFile(), kSampleIni);
        {
            Station s(*c.profile, true);
            ASSERT_TRUE(s.StartUp(true));
            if (c.edit1)
                s.windows->Form_Param->Edit1->setText(QString::fromLatin1(c.edit1));
            s.windows->Form_Param->Edit2->setText(QStringLiteral("e:\\new\\a.hex"));
            s.windows->Form_Param->Edit5->setText(QStringLiteral("e:\\new\\b.crp"));
            // The fourteen configuration bytes become 0x10 to 0x1D, so each key read back can be
            // matched with its index.
            for (int i = 0; i < 14; ++i)
                s.core.images.ConfigImage[i] = static_cast<uint8_t>(0x10 + i);
            // 0x278 is 632 in decimal, and the file must hold that number after the close.
            s.core.hw.portProg.Lpt().LptBase = 0x278; // changed during the run, as the parameters panel does
            s.Main().close();
            EXPECT_TRUE(s.host.errors.empty());
        }
        IniFile ini;
        ASSERT_TRUE(ini.Load(cwd.SettingsFile().toStdString()));
        EXPECT_EQ(ini.ReadString("Form_Param", "Edit2", ""), "e:\\new\\a.hex");
        EXPECT_EQ(ini.ReadString("Form_Param", "Edit5", ""), "e:\\new\\b.crp");
        EXPECT_EQ(ini.ReadInteger("Form_Param", "AdrLpt", 0), 0x278);
        // The file's own text "0x2A" survives, which shows the key is left out of the write.
        EXPECT_EQ(ini.ReadString("Form_Param", "ConfigChip", ""), "0x2A") << "ConfigChip is never written";
        if (c.edit1)
            EXPECT_EQ(ini.ReadString("Form_Param", "Edit1", ""), c.edit1);
        else
            EXPECT_EQ(ini.ReadString("Form_Param", "Edit1", ""), "d:\\fw\\update.hex") << "no Edit1 key in modupd2520";
        if (c.configWritten) {
            for (int i = 0; i < 14; ++i)
                EXPECT_EQ(ini.ReadInteger("FormConfig", "ConfigWrite[" + std::to_string(i) + "]", -1), 0x10 + i);
        } else {
            // In the cases that do not rewrite, the original 165 and 300 survive and no
            // ConfigWrite[2] key appears, so the image's bytes were not written.
            EXPECT_EQ(ini.ReadInteger("FormConfig", "ConfigWrite[0]", -1), 165);
            EXPECT_EQ(ini.ReadInteger("FormConfig", "ConfigWrite[1]", -1), 300);
            EXPECT_FALSE(ini.HasKey("FormConfig", "ConfigWrite[2]"));
        }
    }
}

// A settings file that cannot serve: the start-up goes on at once, says so
// once in the log, and a production-mode close leaves the thing alone
// without a second message.
TEST(Shutdown, UnusableSettingsFileIsReportedOnceAndLeftAlone)
{
    struct Case {
        const char* what;
        // make creates the unusable entry at the settings path. An assertion inside it returns
        // only from the lambda.
        void (*make)(const std::string& path);
        const char* line;    // the log line, %s = the settings path
        bool valuesFromFile; // Edit2 shows the file's value
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
         "Файл настроек %s - не обычный файл: взяты настройки по умолчанию, они не сохраняются.", false},
        {"link to nothing", [](const std::string& path) { ASSERT_EQ(::symlink("gone.ini", path.c_str()), 0); },
         "Файл настроек %s - ссылка на несуществующий файл: взяты настройки по умолчанию, они не сохраняются.", false},
        {"read-only file",
         [](const std::string& path) {
             WriteAll(QString::fromStdString(path), kSampleIni);
             // Mode 0444 still allows reading, so this case takes its values from the file
             // (valuesFromFile true).
             ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
         },
         "Файл настроек %s только для чтения: настройки не сохраняются.", true},
    };
    for (const VariantProfile* p : kProfiles) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << p->programName << ", " << c.what);
            TempCwd cwd;
            const std::string path = cwd.SettingsFile().toStdString();
            c.make(path);
            struct stat before;
            // lstat describes the entry itself, not a link's target. Its mode and inode are
            // compared after the close to show that the entry was neither replaced nor given new
            // permissions.
            ASSERT_EQ(::lstat(path.c_str(), &before), 0);
            {
                Station s(*p, true);
                // Opening a FIFO blocks until the other end is opened. Stop returning true counts
                // as the start-up having waited on the file.
                testutil::FifoWatchdog guard(path, 10);
                ASSERT_TRUE(s.StartUp(true));
                EXPECT_FALSE(guard.Stop()) << "the start-up waited on the settings file";
                // Format puts the settings path in place of %s, giving the exact log line
                // expected.
                const std::string want = Format(c.line, {s.core.settings.SettingsPath});
                const QStringList log = s.Main().Memokno->toPlainText().split(QLatin1Char('\n'));
                // Exactly one copy is required: the start-up reports the problem, and the later
                // close must not add a second line.
                EXPECT_EQ(log.count(QString::fromStdString(want)), 1) << s.Main().Memokno->toPlainText().toStdString();
                EXPECT_EQ(s.windows->Form_Param->Edit2->text().toStdString(),
                          c.valuesFromFile ? "d:\\fw\\boot4620.hex" : "c:\\");
                s.windows->Form_Param->Edit2->setText(QStringLiteral("e:\\new\\a.hex"));
                // A second watchdog covers the shutdown, which in production mode would otherwise
                // write the settings.
                testutil::FifoWatchdog guard2(path, 10);
                s.Main().close();
                EXPECT_FALSE(guard2.Stop()) << "the shutdown waited on the settings file";
                // The streamed message is evaluated only when the expectation fails, so front() is
                // never called on an empty vector.
                EXPECT_TRUE(s.host.errors.empty()) << s.host.errors.front();
            }
            struct stat after;
            ASSERT_EQ(::lstat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_ino, before.st_ino);
            if (c.valuesFromFile) {
                EXPECT_EQ(ReadAll(cwd.SettingsFile()), kSampleIni);
            }
        }
    }
}

TEST(WarningWindow, TextsFollowTheProfile)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        Station s(*p, false);
        TForm_Pred& f = *s.windows->Form_Pred;
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Загрузка и подготовка данных"));
        EXPECT_EQ(f.Label1->text().trimmed(),
                  QStringLiteral("У модуля 2 разъема для программирования , не перепутайте!"));
        // Only the second line depends on the profile. The lines around it are the same for every
        // variant.
        EXPECT_EQ(f.Label2->text().trimmed().toStdString(), p->warningLine2);
        EXPECT_EQ(f.Label3->text().trimmed(),
                  QStringLiteral("Вы уверены ,что  подключили программатор  к модулю KORV ?"));
        // The trimmed comparisons above ignore the leading space, so it is checked separately.
        EXPECT_TRUE(f.Label1->text().startsWith(QLatin1Char(' ')));
        EXPECT_EQ(f.BitBtn1->text(), QStringLiteral("Да"));
        EXPECT_EQ(f.BitBtn2->text(), QStringLiteral("Нет"));
        EXPECT_TRUE(f.BitBtn1->font().bold());
        EXPECT_FALSE(f.Image1->pixmap().isNull()) << "connector picture";
    }
    Station a(kProfile4620, false);
    Station b(kProfile2520, false);
    EXPECT_NE(a.windows->Form_Pred->Label2->text(), b.windows->Form_Pred->Label2->text());
}

TEST(WarningWindow, GaugeFillsInTenTicksAndTheTimerStopsOnTheEleventh)
{
    Station s(kProfile4620, false);
    TForm_Pred& f = *s.windows->Form_Pred;
    // A 50 ms interval, already running before the window is shown.
    EXPECT_EQ(f.Timer1->interval(), 50);
    EXPECT_TRUE(f.Timer1->isActive()) << "enabled from creation";
    // The ticks are driven by hand below; the running timer's own timeouts
    // (every 50 ms, due whenever a slow machine pumps events) stay blocked.
    const QSignalBlocker handDriven(f.Timer1);
    f.FormShow();
    EXPECT_EQ(f.Gauge1->maximum(), 10);
    EXPECT_EQ(f.Gauge1->value(), 0);
    // Each of the first ten ticks adds one to the gauge while the timer keeps running.
    for (int tick = 1; tick <= 10; ++tick) {
        f.Timer1Timer();
        EXPECT_EQ(f.Gauge1->value(), tick);
        EXPECT_TRUE(f.Timer1->isActive());
    }
    // The eleventh tick leaves the gauge at its maximum of 10 and stops the timer.
    f.Timer1Timer();
    EXPECT_EQ(f.Gauge1->value(), 10);
    EXPECT_FALSE(f.Timer1->isActive());
}

TEST(WarningWindow, OnlyItsButtonsCloseIt)
{
    Station s(kProfile2520, false);
    TForm_Pred& f = *s.windows->Form_Pred;
    f.show();
    // Neither Escape nor the window manager's close hides the window. Only BitBtn1 closes it, with
    // the Accepted result.
    f.reject(); // Escape
    EXPECT_TRUE(f.isVisible());
    f.close(); // the window manager's close
    EXPECT_TRUE(f.isVisible());
    f.BitBtn1->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Accepted);
}

TEST(Windows, SixWindowsByObjectNameAndTheTickWindow)
{
    Station s(kProfile4620, false);
    const char* const names[] = {"Prog12", "FormConfig", "Form_otladka", "Form_Param", "Form_Pred", "Res_timer"};
    for (const char* n : names) {
        // A window's name followed by a dot finds the window itself rather than a control inside
        // it.
        QWidget* w = s.host.Find(n + std::string("."));
        ASSERT_NE(w, nullptr) << n;
        EXPECT_TRUE(w->isWindow()) << n;
    }
    TRes_timer& r = *s.windows->Res_timer;
    EXPECT_EQ(r.windowTitle(), QStringLiteral("Res_timer"));
    EXPECT_EQ(r.size(), QSize(104, 28));
    // TickCount passes values near the 32-bit limit through unchanged: 0xFFFFFFF0 is 4294967280.
    s.ticks.now = 0xFFFFFFF0u;
    EXPECT_EQ(r.TickCount(), 0xFFFFFFF0u);
    s.ticks.now = 5;
    EXPECT_EQ(r.TickCount(), 5u);
}

TEST(Windows, ModeFlagStartsFromTheProductionOption)
{
    for (bool production : {false, true}) {
        Station s(kProfile4620, production);
        QCheckBox* o = s.windows->Form_Param->Obnovl;
        // Obnovl is checked in update mode and unchecked in production mode, and hidden in both.
        EXPECT_EQ(o->isChecked(), !production);
        EXPECT_TRUE(o->isHidden());
        EXPECT_EQ(o->text(), QStringLiteral("Обновление"));
    }
}

TEST(Windows, ParametersPanelPathLabelsByVariant)
{
    Station a(kProfile4620, true);
    EXPECT_EQ(a.windows->Form_Param->Label2->text(), QStringLiteral("Путь и имя файла BOOT загрузчика 4620:"));
    EXPECT_EQ(a.windows->Form_Param->Label3->text(), QStringLiteral("Путь и имя файла BOOT загрузчика 452:"));
    EXPECT_EQ(a.windows->Form_Param->Label5->text(), QStringLiteral("Путь поиска и имя файла програмной памяти:"));
    EXPECT_EQ(a.windows->Form_Param->Edit4->maxLength(), 4);
    Station b(kProfile2520, true);
    EXPECT_EQ(b.windows->Form_Param->Label2->text().toStdString(), kProfile2520.paramLabelNew);
    EXPECT_EQ(b.windows->Form_Param->Label3->text().toStdString(), kProfile2520.paramLabelOld);
    // modupd2520 has neither Label5 nor an Edit1 control, so both lookups come back null.
    EXPECT_EQ(b.windows->Form_Param->Label5, nullptr);
    EXPECT_EQ(b.host.Find("Form_Param.Edit1"), nullptr);
}

TEST(Windows, DebuggingPanelButtonsByVariant)
{
    Station a(kProfile4620, true);
    Station b(kProfile2520, true);
    EXPECT_EQ(a.windows->Form_otladka->Zad->text(), QStringLiteral("Гот.-?"));
    EXPECT_EQ(b.windows->Form_otladka->Zad->text(), QStringLiteral("Гот-?"));
    EXPECT_EQ(a.windows->Form_otladka->SpeedButton9->text(), QStringLiteral("5v"));
    EXPECT_EQ(b.windows->Form_otladka->SpeedButton9->text(), QStringLiteral("3v/5v"));
    EXPECT_NE(a.host.Find("Form_otladka.SpeedButton10"), nullptr);
    EXPECT_EQ(b.host.Find("Form_otladka.SpeedButton10"), nullptr);
    // Opening the parameters panel raises the loops' stop flag first.
    TForm_otladka& d = *a.windows->Form_otladka;
    d.DebugStop = false;
    // The zero-delay timer fires once events are processed while the panel is open and closes it
    // with done(0), so ParamClick can return.
    QTimer::singleShot(0, a.windows->Form_Param, [&] { a.windows->Form_Param->done(0); });
    a.Main().ParamClick();
    // After ParamClick returns, the debugging panel's stop flag is found raised.
    EXPECT_TRUE(d.DebugStop);
}

TEST(QtHost, ControlsByWindowAndName)
{
    Station s(kProfile4620, true);
    struct Case {
        const char* control;
        const char* text;
    };
    // The last case names three parts. The test expects nothing to be found there: writing does
    // nothing and reading gives an empty string.
    const Case cases[] = {
        {"Prog12.Label2", "Devid1=7 Devid2=C"},        // label
        {"Form_Param.Edit2", "c:\\boot\\x.hex"},       // edit box
        {"FormConfig.StaticText1", "Конфигурация OK"}, // result box
        {"FormConfig.Edit14", "10000000"},             // WRITE field
        {"Prog12.GroupBox2.StaticText1", ""},          // not a valid address: nothing found
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        s.host.SetText(ControlName(c.control), c.text);
        EXPECT_EQ(s.host.Text(ControlName(c.control)), c.text);
    }
    EXPECT_EQ(s.windows->Form_Param->Edit2->text(), QStringLiteral("c:\\boot\\x.hex"));
    // An unknown window or an unknown control reads as an empty string rather than failing.
    EXPECT_EQ(s.host.Text(ControlName("Nowhere.Label2")), "");
    EXPECT_EQ(s.host.Text(ControlName("Prog12.NoSuchControl")), "");

    s.host.SetChecked(ctl::Prog12::Prog4520, true);
    EXPECT_TRUE(s.Main().Prog4520->isChecked());
    EXPECT_TRUE(s.host.Checked(ctl::Prog12::Prog4520));
    EXPECT_FALSE(s.host.Checked(ctl::Prog12::CheckBox2));
    // Obnovl is unchecked because this Station runs in production mode.
    EXPECT_TRUE(s.host.Checked(ControlName("Form_Param.Obnovl")) == false);

    s.host.Okno("первая");
    s.host.Okno("вторая");
    // Each Okno call adds one line, and the lines are joined by a newline.
    EXPECT_EQ(s.Main().Memokno->toPlainText(), QStringLiteral("первая\nвторая"));
    s.host.ClearLog();
    EXPECT_TRUE(s.Main().Memokno->toPlainText().isEmpty());

    s.host.SetGaugeMax(40);
    s.host.SetGaugeProgress(12);
    EXPECT_EQ(s.Main().Gauge1->maximum(), 40);
    EXPECT_EQ(s.Main().Gauge1->value(), 12);
    // 99 is above the maximum of 40, so the value is held at 40.
    s.host.SetGaugeProgress(99); // held at the maximum
    EXPECT_EQ(s.Main().Gauge1->value(), 40);
    s.host.SetGaugeMax(0); // an empty range: an empty bar, not Qt's busy animation
    s.host.SetGaugeProgress(0);
    // With a maximum of 0, the host must still leave the minimum below the maximum, and the value
    // at 0.
    EXPECT_LT(s.Main().Gauge1->minimum(), s.Main().Gauge1->maximum());
    EXPECT_EQ(s.Main().Gauge1->value(), 0);

    s.host.ErrorDialog("Ошибка");
    s.host.InfoDialog("Не введен Адрес порта.");
    // Each dialog's text is recorded in its own list, errors or infos, in the order of the calls.
    EXPECT_EQ(s.host.errors, std::vector<std::string>{"Ошибка"});
    EXPECT_EQ(s.host.infos, std::vector<std::string>{"Не введен Адрес порта."});
}

TEST(Options, ParsedInOnePlace)
{
    struct Case {
        std::vector<const char*> argv;
        bool production;
        bool render;
        const char* renderDir;
        size_t others;
    };
    // "--render=" with an empty value gives the directory ".". Unknown options such as --simulate,
    // --trace and --future are collected in others (three here). A plain argument is counted
    // neither as an option nor in others.
    const Case cases[] = {
        {{"modupd4620"}, false, false, "", 0},
        {{"modupd4620", "--production"}, true, false, "", 0},
        {{"modupd2520", "--render=out/windows", "--production"}, true, true, "out/windows", 0},
        {{"modupd2520", "--render="}, false, true, ".", 0},
        {{"modupd4620", "--simulate=usb,PIC18F452", "--trace=t.vcd", "--future"}, false, false, "", 3},
        {{"modupd4620", "plain-argument"}, false, false, "", 0},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.argv)
            argv.push_back(const_cast<char*>(a));
        const StartOptions o = ParseStartOptions(static_cast<int>(argv.size()), argv.data());
        SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
        EXPECT_EQ(o.argv0, c.argv[0]);
        EXPECT_EQ(o.production, c.production);
        EXPECT_EQ(o.render, c.render);
        EXPECT_EQ(o.renderDir, c.renderDir);
        EXPECT_EQ(o.others.size(), c.others);
    }
}

TEST(Render, EveryWindowIsSavedUnderProgramModeAndName)
{
    for (const VariantProfile* p : kProfiles) {
        TempCwd cwd;
        StartOptions o;
        o.argv0 = "korv_ui_tests";
        o.render = true;
        // The pictures go into a subdirectory of the temporary working directory.
        o.renderDir = cwd.Path(QStringLiteral("pictures")).toStdString();
        FakeTicks ticks;
        QtUiHost host;
        // Dialogs are recorded rather than shown, so rendering runs without a person at the
        // screen.
        host.recordDialogs = true;
        AppCore core(*p, host, ticks);
        AppWindows windows(core, host, o);
        ConnectSubsystems(core, windows);
        ASSERT_TRUE(windows.RenderAll());
        for (const char* n : {"Prog12", "FormConfig", "Form_otladka", "Form_Param", "Form_Pred", "Res_timer"}) {
            // A name looks like "<dir>/<program>-update-<window>.png". "update" is the mode
            // because production stays false here.
            const QString file = QStringLiteral("%1/%2-update-%3.png")
                                     .arg(QString::fromStdString(o.renderDir), QString::fromUtf8(p->programName),
                                          QString::fromLatin1(n));
            QImage img(file);
            EXPECT_FALSE(img.isNull()) << file.toStdString();
            if (QLatin1String(n) == QLatin1String("Prog12")) {
                // Only the main window's picture size is fixed: 799 by 441.
                EXPECT_EQ(img.size(), QSize(799, 441));
            }
        }
        // Rendering must not leave the warning window open.
        EXPECT_FALSE(windows.Form_Pred->isVisible());
    }
}

} // namespace
} // namespace korv::test
