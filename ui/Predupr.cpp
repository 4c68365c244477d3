/*
 * A confirmation dialog shown before data is loaded and prepared. It shows three red warning
 * lines, a picture of the connectors and Yes/No buttons. A 50 ms timer fills a ten-step progress
 * bar, and FormShow resets the bar on each showing. Yes runs the optional onYes callback and then
 * accepts; No rejects and then runs onNo.
 */
#include "ui/Predupr.h"

#include "ui/Controls.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace korv {

using namespace korv::ui;

namespace {

// Each line is centred, bold, 12 px, red on white across the 504 px width. The three lines sit at
// y 30, 52 and 74, 22 px apart.
QLabel* WarningLine(QWidget* parent, const char* name, const QString& text, int y)
{
    QLabel* l = MakeLabel(parent, name, text, {8, y, 504, 20});
    l->setAlignment(Qt::AlignCenter);
    SetBackground(l, kWhite);
    SetTextColor(l, kRed);
    SetBold(l);
    SetPixelSize(l, 12);
    return l;
}

} // namespace

TForm_Pred::TForm_Pred(const VariantProfile& profile)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Form_Pred"));
    setWindowTitle(QStringLiteral("Загрузка и подготовка данных"));
    setFixedSize(520, 330);

    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setGeometry(8, 8, 504, 14);
    Gauge1->setTextVisible(false);
    QPalette gp = Gauge1->palette();
    gp.setColor(QPalette::Highlight, kBlue);
    Gauge1->setPalette(gp);

    Label1 =
        WarningLine(this, "Label1", QStringLiteral("   У модуля 2 разъема для программирования , не перепутайте!"), 30);
    // The second line's text comes from the profile as UTF-8 bytes.
    Label2 = WarningLine(this, "Label2", QStringLiteral("     ") + QString::fromUtf8(profile.warningLine2), 52);
    Label3 =
        WarningLine(this, "Label3", QStringLiteral("   Вы уверены ,что  подключили программатор  к модулю KORV ?"), 74);

    Image1 = MakePicture(this, "Image1", QStringLiteral(":/pictures/connectors.png"), {8, 100, 504, 180});

    BitBtn1 = new QPushButton(QStringLiteral("Да"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(130, 290, 100, 30);
    SetBold(BitBtn1);
    SetPixelSize(BitBtn1, 13);
    SetTextColor(BitBtn1, kNavy);
    // Enter presses Да. Нет has auto-default off, so focusing it does not take Enter over.
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm_Pred::BitBtn1Click);

    BitBtn2 = new QPushButton(QStringLiteral("Нет"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(290, 290, 100, 30);
    SetBold(BitBtn2);
    SetPixelSize(BitBtn2, 13);
    SetTextColor(BitBtn2, kRed);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm_Pred::BitBtn2Click);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &TForm_Pred::Timer1Timer);
    // The timer starts in the constructor, before the dialog is shown.
    Timer1->start();

    // The dialog is centred on the primary screen's available area; without a primary screen it
    // keeps its position.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TForm_Pred::showEvent(QShowEvent* e)
{
    FormShow();
    QDialog::showEvent(e);
}

void TForm_Pred::FormShow()
{
    GaugeSteps = 10;
    Gauge1->setMaximum(GaugeSteps);
    Gauge1->setValue(0);
}

void TForm_Pred::Timer1Timer()
{
    // With 10 steps the bar is full after ten ticks (about 0.5 s), and the timer stops on the
    // eleventh tick. The clamp keeps that last setValue at the maximum.
    if (Gauge1->value() == GaugeSteps)
        Timer1->stop();
    Gauge1->setValue(qMin(Gauge1->value() + 1, Gauge1->maximum()));
    QCoreApplication::processEvents();
}

void TForm_Pred::BitBtn1Click()
{
    // onYes runs while the dialog is still open, and an empty callback is skipped.
    if (onYes)
        onYes();
    accept();
}

void TForm_Pred::BitBtn2Click()
{
    // The order is reversed from Yes: the dialog is closed as Rejected first, and onNo runs after
    // it.
    done(QDialog::Rejected);
    if (onNo)
        onNo();
}

} // namespace korv
