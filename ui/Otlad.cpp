/*
 * A dialog for testing the programmer's lines by hand. Each button's click handler passes the
 * command to the LineDebug member Debug, which works on the core's profile, host and programming
 * port. The loop buttons and "Завершить" share exclusive group 1. DebugStop is a reference to
 * Debug's own flag: "Завершить" and every way of closing the dialog raise it, so a running loop
 * ends. The profile decides the supply buttons' layout and what the one-byte command does. The two
 * synchronisation reads write their text into Label1.
 */
#include "ui/Otlad.h"

namespace korv {

using namespace korv::ui;

// Debug is built from the core argument itself. It is declared before core_ and groups_, so it is
// initialised first.
TForm_otladka::TForm_otladka(AppCore& core)
    : QDialog(nullptr), Debug(core.profile, core.host, core.hw.portProg), core_(core), groups_(this)
{
    const VariantProfile& p = core.profile;
    setObjectName(QStringLiteral("Form_otladka"));
    setWindowTitle(QStringLiteral("Отладка  оборудования."));
    setFixedSize(400, 214);
    SetBold(this);

    // Line buttons: plain push buttons that spring back.
    SpeedButton1 = new SpeedButton(this, "SpeedButton1", QStringLiteral("MCLR"), {8, 8, 90, 26});
    SpeedButton2 = new SpeedButton(this, "SpeedButton2", QStringLiteral("RB6"), {104, 8, 90, 26});
    SpeedButton3 = new SpeedButton(this, "SpeedButton3", QStringLiteral("RB7"), {200, 8, 90, 26});
    // With a toggle, one 96 px button covers the supply slot. Otherwise a 5v button and a 3.3v
    // button split the same slot (296–342 and 346–392). SpeedButton10 is created and connected
    // only in this branch and stays null otherwise.
    if (p.debugSupplyToggle) {
        SpeedButton9 = new SpeedButton(this, "SpeedButton9", QStringLiteral("3v/5v"), {296, 8, 96, 26});
    } else {
        SpeedButton9 = new SpeedButton(this, "SpeedButton9", QStringLiteral("5v"), {296, 8, 46, 26});
        SpeedButton10 = new SpeedButton(this, "SpeedButton10", QStringLiteral("3.3v"), {346, 8, 46, 26});
        connect(SpeedButton10, &QPushButton::clicked, this, &TForm_otladka::SpeedButton10Click);
    }

    // Test loops: one exclusive group, the running loop's button stays down
    // and "Завершить" pops it up.
    Data = new SpeedButton(this, "Data", QStringLiteral("8 байт->Чип"), {8, 44, 120, 26});
    Zad = new SpeedButton(this, "Zad", QString::fromUtf8(p.debugReadyCaption), {136, 44, 120, 26});
    SpeedButton8 = new SpeedButton(this, "SpeedButton8", QStringLiteral("1 байт->Чип"), {8, 76, 120, 26});
    SpeedButton7 = new SpeedButton(this, "SpeedButton7", QStringLiteral("Задержка"), {136, 76, 120, 26});
    Zaverch = new SpeedButton(this, "Zaverch", QStringLiteral("Завершить"), {264, 44, 128, 58});
    SetTextColor(Zaverch, kRed);
    // Zaverch is in the group too, so pressing it checks it and releases the button of the running
    // loop.
    for (SpeedButton* b : {Data, Zad, Zaverch, SpeedButton8, SpeedButton7})
        groups_.Add(1, b);

    SpeedButton4 = new SpeedButton(this, "SpeedButton4", QStringLiteral("WR_Zad"), {8, 116, 120, 26});
    SpeedButton5 = new SpeedButton(this, "SpeedButton5", QStringLiteral("RD_Zad"), {136, 116, 120, 26});
    Label1 = MakeLabel(this, "Label1", QStringLiteral("Длительность RB6 10мкс."), {8, 154, 384, 20});
    SetTextColor(Label1, kBlue);

    connect(SpeedButton1, &QPushButton::clicked, this, &TForm_otladka::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &TForm_otladka::SpeedButton2Click);
    connect(SpeedButton3, &QPushButton::clicked, this, &TForm_otladka::SpeedButton3Click);
    connect(SpeedButton9, &QPushButton::clicked, this, &TForm_otladka::SpeedButton9Click);
    connect(Data, &QPushButton::clicked, this, &TForm_otladka::DataClick);
    connect(Zad, &QPushButton::clicked, this, &TForm_otladka::ZadClick);
    connect(Zaverch, &QPushButton::clicked, this, &TForm_otladka::ZaverchClick);
    // The handler names do not follow the button names: SpeedButton8 ("1 байт->Чип") runs
    // SpeedButton7Click, and SpeedButton7 ("Задержка") runs SpeedButton6Click.
    connect(SpeedButton8, &QPushButton::clicked, this, &TForm_otladka::SpeedButton7Click);
    connect(SpeedButton7, &QPushButton::clicked, this, &TForm_otladka::SpeedButton6Click);
    connect(SpeedButton4, &QPushButton::clicked, this, &TForm_otladka::SpeedButton4Click);
    connect(SpeedButton5, &QPushButton::clicked, this, &TForm_otladka::SpeedButton5Click);
}

void TForm_otladka::done(int r)
{
    // Every way out of the panel (close box, Esc): a loop still running ends
    // at its next pass.
    DebugStop = true;
    // The flag is raised before the base class closes the dialog.
    QDialog::done(r);
}

void TForm_otladka::ZaverchClick()
{
    // This only sets the flag; the loop started by another button stops when it next reads it.
    DebugStop = true;
}

void TForm_otladka::SpeedButton1Click()
{
    Debug.Mclr();
}

void TForm_otladka::SpeedButton2Click()
{
    Debug.Clock();
}

void TForm_otladka::SpeedButton3Click()
{
    Debug.Data();
}

void TForm_otladka::SpeedButton9Click()
{
    // The same profile field chose the constructor's layout, so this handler matches the button
    // that exists: a toggle or the fixed 5 V setting.
    if (core_.profile.debugSupplyToggle)
        Debug.SupplyToggleClick();
    else
        Debug.Supply5V();
}

void TForm_otladka::SpeedButton10Click()
{
    Debug.Supply3V3();
}

void TForm_otladka::DataClick()
{
    // The Data button stays checked in group 1 while the loop runs.
    Debug.RunLoop(DebugLoop::EightBytes);
}

void TForm_otladka::ZadClick()
{
    Debug.RunLoop(DebugLoop::Ready);
}

void TForm_otladka::SpeedButton7Click()
{
    // "1 байт->Чип": one burst, or the byte 55h over and over.
    if (core_.profile.debugOneByteBurst)
        Debug.OneByteBurst();
    else
        Debug.RunLoop(DebugLoop::OneByte);
}

void TForm_otladka::SpeedButton6Click()
{
    Debug.RunLoop(DebugLoop::Delay);
}

void TForm_otladka::SpeedButton4Click()
{
    // The text replaces the initial RB6 duration note; the std::string is read as UTF-8.
    Label1->setText(QString::fromStdString(Debug.WriteSync()));
}

void TForm_otladka::SpeedButton5Click()
{
    Label1->setText(QString::fromStdString(Debug.ReadSync()));
}

} // namespace korv
