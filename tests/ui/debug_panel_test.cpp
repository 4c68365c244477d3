// The line debugging panel on the simulated station, its real buttons
// clicked: the lines each button moves on both adapters, and the loops
// stopped by "Завершить" or by closing the panel, driven through the
// message pump without waiting on a clock.
#include "tests/support/Profiles.h"
#include "tests/support/Windows.h"

namespace korv::test {
namespace {

struct Rig {
    const VariantProfile* profile;
    const char* simulate;
};

const Rig kRigs[] = {
    {&kProfile4620, "--simulate=lpt"},
    {&kProfile4620, "--simulate=usb"},
    {&kProfile2520, "--simulate=lpt"},
    {&kProfile2520, "--simulate=usb"},
};

struct PanelBench {
    explicit PanelBench(const Rig& r) : s(*r.profile, r.simulate, true), f(*s.windows->Form_otladka)
    {
        s.windows->ConnectProgrammer();
        f.show();
    }
    ~PanelBench()
    {
        s.host.onProcessMessages = nullptr;
        f.hide();
    }
    sim::Station& St() { return *s.backends.Station(); }
    sim::TargetBus& Bus() { return St().Bus(); }
    // Runs action at the given pump of the message pump (1-based), counted
    // from now.
    void AtPump(int pump, std::function<void()> action)
    {
        pumps = 0;
        s.host.onProcessMessages = [this, pump, action] {
            if (++pumps == pump)
                action();
        };
    }
    // Line activity of the adapters: register writes and pin images.
    uint64_t Activity() { return St().Kerdis().Writes() + St().Ft232r().BytesOut(); }

    TempCwd cwd;
    SimStation s;
    TForm_otladka& f;
    int pumps = 0;
};

std::string RigName(const Rig& r)
{
    return std::string(r.profile->programName) + " " + r.simulate;
}

TEST(DebugPanel, CaptionsOfEachProgram)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        Station s(*p, true);
        TForm_otladka& f = *s.windows->Form_otladka;
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Отладка  оборудования."));
        EXPECT_EQ(f.Zad->text().toStdString(), Is4620(*p) ? "Гот.-?" : "Гот-?");
        EXPECT_EQ(f.SpeedButton9->text().toStdString(), Is4620(*p) ? "5v" : "3v/5v");
        EXPECT_EQ(f.SpeedButton10 != nullptr, Is4620(*p));
        EXPECT_EQ(f.Label1->text(), QStringLiteral("Длительность RB6 10мкс."));
        const std::pair<QAbstractButton*, const char*> captions[] = {
            {f.SpeedButton1, "MCLR"},     {f.SpeedButton2, "RB6"},    {f.SpeedButton3, "RB7"},
            {f.Data, "8 байт->Чип"},      {f.Zaverch, "Завершить"},   {f.SpeedButton8, "1 байт->Чип"},
            {f.SpeedButton7, "Задержка"}, {f.SpeedButton4, "WR_Zad"}, {f.SpeedButton5, "RD_Zad"}};
        for (const auto& [button, caption] : captions)
            EXPECT_EQ(button->text().toStdString(), caption);
    }
}

// Three presses of "MCLR" leave the programming voltage on; "RB6" and "RB7"
// move their lines on either adapter.
TEST(DebugPanel, LineButtonsMoveTheLines)
{
    for (const Rig& r : kRigs) {
        SCOPED_TRACE(RigName(r));
        PanelBench b(r);
        for (bool vpp : {true, false, true}) {
            b.f.SpeedButton1->click();
            EXPECT_EQ(b.Bus().Vpp(), vpp);
        }
        b.f.SpeedButton2->click();
        EXPECT_TRUE(b.Bus().Pgc());
        b.f.SpeedButton3->click();
        EXPECT_TRUE(b.Bus().HostPullsPgdLow());
        // modupd4620's line buttons end with MCLR off; modupd2520's leave it.
        EXPECT_EQ(b.Bus().Vpp(), !r.profile->debugLineButtonsDropMclr);
        b.f.SpeedButton2->click();
        b.f.SpeedButton3->click();
        EXPECT_FALSE(b.Bus().Pgc());
        EXPECT_FALSE(b.Bus().HostPullsPgdLow());
        EXPECT_FALSE(b.f.SpeedButton1->isChecked()) << "line buttons spring back";
    }
}

TEST(DebugPanel, SupplyButtonsOnTheUsbAdapter)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        PanelBench b({p, "--simulate=usb"});
        auto& v = b.St().Ft232r();
        ASSERT_TRUE(v.Supply5V());
        if (p->debugSupplyToggle) {
            b.f.SpeedButton9->click(); // 5 V
            EXPECT_TRUE(v.Supply5V());
            b.f.SpeedButton9->click(); // 3.3 V
            EXPECT_FALSE(v.Supply5V());
            b.f.SpeedButton9->click();
            EXPECT_TRUE(v.Supply5V());
        } else {
            b.f.SpeedButton10->click();
            EXPECT_FALSE(v.Supply5V());
            b.f.SpeedButton9->click();
            EXPECT_TRUE(v.Supply5V());
        }
    }
}

TEST(DebugPanel, HandshakeButtonsShowTheirLevels)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        PanelBench b({p, "--simulate=lpt"});
        b.f.SpeedButton4->click();
        EXPECT_EQ(b.f.Label1->text(), QStringLiteral("W=1 "));
        b.St().SimClock().Advance(10'000);
        b.f.SpeedButton5->click();
        EXPECT_EQ(b.f.Label1->text(), QStringLiteral("R=1 "));
        b.f.SpeedButton4->click();
        EXPECT_EQ(b.f.Label1->text(), QStringLiteral("W=0 "));
        b.St().SimClock().Advance(10'000);
        b.f.SpeedButton5->click();
        EXPECT_EQ(b.f.Label1->text(), QStringLiteral("R=0 "));
    }
}

// "Гот.-?" stopped by "Завершить" ends at its next look at the messages and
// leaves PGC low and PGD pulled low; its button pops up.
TEST(DebugPanel, ReadyLoopStopsAtFinishWithTheLinesLow)
{
    for (const Rig& r : kRigs) {
        SCOPED_TRACE(RigName(r));
        PanelBench b(r);
        b.f.SpeedButton2->click(); // PGC high
        b.AtPump(3, [&] { b.f.Zaverch->click(); });
        b.f.Zad->click();
        EXPECT_EQ(b.f.Debug.Passes(), 2u) << "no pass after the stop";
        EXPECT_EQ(b.pumps, 3);
        EXPECT_TRUE(b.f.DebugStop);
        EXPECT_FALSE(b.Bus().Pgc());
        EXPECT_TRUE(b.Bus().HostPullsPgdLow());
        EXPECT_TRUE(b.f.Zaverch->isChecked());
        EXPECT_FALSE(b.f.Zad->isChecked());
        EXPECT_TRUE(b.St().Chip().Violations().empty());
    }
}

// "8 байт->Чип" and modupd2520's repeated "1 байт->Чип" move the lines
// every pass and end at the first look at the messages after "Завершить".
TEST(DebugPanel, LoaderByteLoopsStopAtFinish)
{
    for (const Rig& r : kRigs) {
        SCOPED_TRACE(RigName(r));
        PanelBench b(r);
        std::vector<ui::SpeedButton*> loops = {b.f.Data};
        if (!r.profile->debugOneByteBurst)
            loops.push_back(b.f.SpeedButton8);
        for (ui::SpeedButton* loop : loops) {
            SCOPED_TRACE(loop->text().toStdString());
            uint64_t activity[3] = {};
            b.pumps = 0;
            b.s.host.onProcessMessages = [&] {
                activity[b.pumps] = b.Activity();
                if (++b.pumps == 3)
                    b.f.Zaverch->click();
            };
            loop->click();
            EXPECT_EQ(b.f.Debug.Passes(), 2u);
            EXPECT_GT(activity[2], activity[1]) << "the second pass moved the lines";
            EXPECT_EQ(b.Activity(), activity[2]) << "nothing after the stop";
            EXPECT_FALSE(loop->isChecked());
        }
    }
}

TEST(DebugPanel, ClosingThePanelStopsTheLoop)
{
    for (const Rig& r : kRigs) {
        SCOPED_TRACE(RigName(r));
        PanelBench b(r);
        b.AtPump(5, [&] { b.f.close(); });
        b.f.SpeedButton7->click(); // "Задержка": its pass comes first
        EXPECT_EQ(b.f.Debug.Passes(), 5u);
        EXPECT_FALSE(b.f.isVisible());
        b.f.show();
        b.AtPump(2, [&] { b.f.close(); });
        b.f.Zad->click();
        EXPECT_EQ(b.f.Debug.Passes(), 1u);
    }
}

// With the parallel-port adapter modupd4620's "Задержка" moves no line
// until "Завершить"; modupd2520's runs one handshake step a pass.
TEST(DebugPanel, DelayLoopOnTheParallelPort)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        PanelBench b({p, "--simulate=lpt"});
        const uint64_t before = b.Activity();
        const uint64_t edgesBefore = b.St().Kerdis().SyncEdges();
        b.AtPump(50, [&] {
            if (p->debugDelayResendsSamples) {
                EXPECT_EQ(b.Activity(), before) << "no line activity while the loop runs";
            }
            b.f.Zaverch->click();
        });
        b.f.SpeedButton7->click();
        EXPECT_EQ(b.f.Debug.Passes(), 50u);
        if (p->debugDelayResendsSamples)
            EXPECT_EQ(b.Activity(), before);
        else
            EXPECT_GE(b.St().Kerdis().SyncEdges() - edgesBefore, 4u * 50u) << "one handshake cycle a pass";
    }
}

// "1 байт->Чип" of modupd4620 is one burst; "Завершить" after it changes
// nothing on the lines, and the button stayed down until then.
TEST(DebugPanel, OneByteBurstThenFinish)
{
    for (const char* simulate : {"--simulate=lpt", "--simulate=usb"}) {
        SCOPED_TRACE(simulate);
        PanelBench b({&kProfile4620, simulate});
        const uint64_t before = b.Activity();
        b.f.SpeedButton8->click();
        EXPECT_GE(b.Activity() - before, 4u * kBurstPairs);
        EXPECT_TRUE(b.Bus().Pgc());
        EXPECT_TRUE(b.f.SpeedButton8->isChecked());
        const uint64_t afterBurst = b.Activity();
        b.f.Zaverch->click();
        EXPECT_EQ(b.Activity(), afterBurst);
        EXPECT_FALSE(b.f.SpeedButton8->isChecked());
    }
}

// Another loop button while a loop runs starts its loop inside the first;
// "Завершить" ends both, and the outer "Гот.-?" still leaves its lines.
TEST(DebugPanel, LoopStartedInsideAnotherEndsWithIt)
{
    for (const Rig& r : kRigs) {
        SCOPED_TRACE(RigName(r));
        PanelBench b(r);
        int pumps = 0;
        bool innerReturned = false;
        b.s.host.onProcessMessages = [&] {
            ++pumps;
            if (pumps == 2) {
                b.f.SpeedButton7->click(); // "Задержка" inside "Гот.-?"
                innerReturned = true;
                EXPECT_EQ(pumps, 6);
            }
            if (pumps == 6)
                b.f.Zaverch->click();
        };
        b.f.Zad->click();
        EXPECT_TRUE(innerReturned);
        EXPECT_EQ(pumps, 6);
        EXPECT_FALSE(b.Bus().Pgc());
        EXPECT_TRUE(b.Bus().HostPullsPgdLow());
    }
}

// "Параметры" raises the loops' stop flag before it opens its panel.
TEST(DebugPanel, ParametersButtonRaisesTheStopFlag)
{
    Station s(kProfile4620, true);
    s.windows->Form_otladka->DebugStop = false;
    QTimer::singleShot(0, s.windows->Form_Param, [&] { s.windows->Form_Param->close(); });
    s.Main().ParamClick();
    EXPECT_TRUE(s.windows->Form_otladka->DebugStop);
}

} // namespace
} // namespace korv::test
