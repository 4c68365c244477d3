#include "ui/Param_m.h"

#include "app/ParamPanel.h"
#include "app/Production.h"
#include "icsp/EraseConfig.h"
#include "ui/prog_12.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

namespace korv {

using namespace korv::ui;

namespace {

QLineEdit* PathBox(QWidget* parent, const char* name, const QString& text, const QRect& r, bool enabled)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(r);
    e->setEnabled(enabled);
    return e;
}

QLabel* WhiteBox(QWidget* parent, const char* name, const QRect& r)
{
    QLabel* l = MakeLabel(parent, name, QString(), r);
    SetBackground(l, kWhite);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    return l;
}

} // namespace

TForm_Param::TForm_Param(AppCore& core, TProg12& mainWindow, bool updateMode)
    : QDialog(nullptr), core_(core), main_(mainWindow)
{
    const VariantProfile& p = core.profile;
    setObjectName(QStringLiteral("Form_Param"));
    setWindowTitle(QStringLiteral("Путь доступа к загрузочным файлам."));
    SetBold(this);

    const int boxW = 500;
    int y = 8;
    if (p.hasEdit1Key) {
        Label5 =
            MakeLabel(this, "Label5", QStringLiteral("Путь поиска и имя файла програмной памяти:"), {8, y, boxW, 16});
        Edit1 = PathBox(this, "Edit1", QStringLiteral("*.hex/*crp"), {8, y + 17, boxW, 22}, true);
        SpeedButton17 = new SpeedButton(this, "SpeedButton17", QStringLiteral("..."), {514, y + 17, 36, 22});
        connect(SpeedButton17, &QPushButton::clicked, this, &TForm_Param::SpeedButton17Click);
        y += 46;
    }
    const QString newLabel = QString::fromUtf8(p.paramLabelNew);
    const QString oldLabel = QString::fromUtf8(p.paramLabelOld);
    Label2 = MakeLabel(this, "Label2", newLabel, {8, y, boxW, 16});
    Edit2 = PathBox(this, "Edit2", QStringLiteral("*.hex/*.crp"), {8, y + 17, boxW, 22}, false);
    SpeedButton1 = new SpeedButton(this, "SpeedButton1", QStringLiteral("..."), {514, y + 17, 36, 22});
    SpeedButton1->setEnabled(false);
    y += 46;
    Label3 = MakeLabel(this, "Label3", oldLabel, {8, y, boxW, 16});
    Edit5 = PathBox(this, "Edit5", QStringLiteral("*.hex/*.crp"), {8, y + 17, boxW, 22}, false);
    SpeedButton8 = new SpeedButton(this, "SpeedButton8", QStringLiteral("..."), {514, y + 17, 36, 22});
    SpeedButton8->setEnabled(false);
    y += 52;

    // Factory record and port address.
    Label10 = MakeLabel(this, "Label10", QStringLiteral(" Зав.N"), {8, y, 200, 16});
    Label9 = WhiteBox(this, "Label9", {8, y + 17, 240, 22});
    Label12 = MakeLabel(this, "Label12", QStringLiteral("   Зав."), {256, y, 50, 16});
    Label11 = WhiteBox(this, "Label11", {256, y + 17, 40, 22});
    Label11->setAlignment(Qt::AlignCenter);
    Label1 = MakeLabel(this, "Label1", QStringLiteral("Адрес LPT порта (HEX)"), {330, y, 200, 16});
    Edit4 = new QLineEdit(this);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    Edit4->setGeometry(330, y + 17, 70, 22);
    Edit4->setMaxLength(4);
    // Only hexadecimal digits reach the box, also by pasting.
    Edit4->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,4}")), Edit4));
    Edit4->installEventFilter(this);
    y += 48;

    // Engineering controls, revealed by the access code.
    SpeedButton5 = new SpeedButton(this, "SpeedButton5", QStringLiteral("Rd SN"), {8, y, 80, 24});
    SpeedButton5->setToolTip(QStringLiteral("Прочитать серийный номер программатора"));
    SpeedButton6 = new SpeedButton(this, "SpeedButton6", QStringLiteral("Rd UN"), {92, y, 80, 24});
    SpeedButton6->setToolTip(QStringLiteral("Прочитать уникальный номер программатора"));
    SpeedButton21 = new SpeedButton(this, "SpeedButton21", QStringLiteral("Set K"), {176, y, 80, 24});
    SpeedButton22 = new SpeedButton(this, "SpeedButton22", QStringLiteral("Set N"), {260, y, 80, 24});
    SpeedButton2 = new SpeedButton(this, "SpeedButton2", QStringLiteral("DateTime"), {344, y, 90, 24});
    SpeedButton7 = new SpeedButton(this, "SpeedButton7", QStringLiteral("Установить"), {438, y, 112, 24});
    y += 32;
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setGeometry(8, y, 120, 24);
    SpeedButton3 = new SpeedButton(this, "SpeedButton3", QStringLiteral("Aktivation"), {134, y, 100, 24});
    SpeedButton4 = new SpeedButton(this, "SpeedButton4", QStringLiteral("Aktivation 2"), {240, y, 110, 24});
    Obnovl = new QCheckBox(QStringLiteral("Обновление"), this);
    Obnovl->setObjectName(QStringLiteral("Obnovl"));
    Obnovl->setGeometry(360, y + 2, 140, 20);
    Obnovl->setChecked(updateMode);
    setFixedSize(560, y + 36);

    for (QWidget* w : {static_cast<QWidget*>(SpeedButton5), static_cast<QWidget*>(SpeedButton6),
                       static_cast<QWidget*>(SpeedButton21), static_cast<QWidget*>(SpeedButton22),
                       static_cast<QWidget*>(SpeedButton2), static_cast<QWidget*>(SpeedButton7),
                       static_cast<QWidget*>(SpeedButton4), static_cast<QWidget*>(Obnovl)})
        w->hide();

    if (Edit1)
        OpenDialog1 = MakeDialog("OpenDialog1", kOpenDialog1Filter, Edit1);
    OpenDialog2 = MakeDialog("OpenDialog2", kOpenDialog2Filter, Edit2);
    OpenDialog3 = MakeDialog("OpenDialog3", kOpenDialog3Filter, Edit5);

    connect(SpeedButton1, &QPushButton::clicked, this, &TForm_Param::SpeedButton1Click);
    connect(SpeedButton8, &QPushButton::clicked, this, &TForm_Param::SpeedButton8Click);
    connect(SpeedButton3, &QPushButton::clicked, this, &TForm_Param::SpeedButton3Click);
    connect(SpeedButton4, &QPushButton::clicked, this, &TForm_Param::SpeedButton4Click);
    connect(SpeedButton21, &QPushButton::clicked, this, &TForm_Param::SpeedButton21Click);
    connect(SpeedButton22, &QPushButton::clicked, this, &TForm_Param::SpeedButton22Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &TForm_Param::SpeedButton2Click);
    connect(SpeedButton7, &QPushButton::clicked, this, &TForm_Param::SpeedButton7Click);
}

QFileDialog* TForm_Param::MakeDialog(const char* name, const char* filter, QLineEdit* box)
{
    auto* d = new QFileDialog(this);
    d->setObjectName(QString::fromLatin1(name));
    d->setFileMode(QFileDialog::ExistingFile);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    // The dialog of the toolkit itself: the desktop's own dialogs do not
    // report the highlighted file while the dialog is open.
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setNameFilter(QString::fromStdString(DialogNameFilter(filter)));
    // Its labels show folder names as they are, like every label of the
    // program.
    for (QLabel* l : d->findChildren<QLabel*>())
        l->setTextFormat(Qt::PlainText);
    // The path box follows the highlighted file, so it keeps the last file
    // highlighted even when the dialog is then cancelled. A highlighted
    // folder is only a step of the way and leaves the box alone.
    connect(d, &QFileDialog::currentChanged, box, [box](const QString& path) {
        if (!path.isEmpty() && !QFileInfo(path).isDir())
            box->setText(QDir::toNativeSeparators(path));
    });
    return d;
}

void TForm_Param::RunDialog(QFileDialog* dialog, QLineEdit* box)
{
    const QFileInfo current(box->text());
    if (current.dir().exists())
        dialog->setDirectory(current.dir());
    if (dialog->exec() != QDialog::Accepted)
        return;
    // A file name typed into the dialog and opened was never highlighted.
    const QStringList chosen = dialog->selectedFiles();
    if (!chosen.isEmpty() && !QFileInfo(chosen.first()).isDir())
        box->setText(QDir::toNativeSeparators(chosen.first()));
}

void TForm_Param::showEvent(QShowEvent* e)
{
    FormShow();
    QDialog::showEvent(e);
}

void TForm_Param::done(int r)
{
    // Every way out of the panel (close box, Esc) passes here.
    FormClose();
    QDialog::done(r);
}

bool TForm_Param::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit4 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        Edit4KeyDown(key->key());
        return !Edit4KeyPress(*key);
    }
    return QDialog::eventFilter(watched, event);
}

void TForm_Param::FormShow()
{
    const uint32_t record = core_.icsp.FactoryRecord;
    Label9->setText(QString::fromStdString(FactoryRecordText(record)));
    Label11->setText(QString::fromLatin1(KFlagText(record)));
    Edit4->setText(QString::fromStdString(PortAddressText(core_.hw.portProg.Lpt().LptBase)));
}

void TForm_Param::FormClose()
{
    for (QWidget* w : {SpeedButton2, SpeedButton21, SpeedButton22, SpeedButton7})
        w->hide();
    // The update image again, from the path the panel may have changed.
    main_.SpeedButton7Click();
    SetAdrCom();
}

void TForm_Param::SetAdrCom()
{
    uint16_t address = 0;
    if (!ParsePortAddress(Edit4->text().toStdString(), address)) {
        core_.host.InfoDialog(kNoPortAddress);
        Edit4->clear();
        setFocus();
        return;
    }
    // The line layer's base address is the one in force; the port access
    // follows it at the next register access.
    core_.hw.portProg.Lpt().LptBase = address;
}

void TForm_Param::Edit4KeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        SetAdrCom();
}

bool TForm_Param::Edit4KeyPress(const QKeyEvent& key) const
{
    if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
        return false;
    const QString text = key.text();
    // Keys that type nothing (arrows, Delete, Home, End) and shortcuts such
    // as Ctrl+V pass; the box's validator keeps non-digits out of a paste.
    if (text.isEmpty() || !text.at(0).isPrint())
        return true;
    for (const char32_t ch : text.toUcs4())
        if (!PortAddressKeyAccepted(ch))
            return false;
    return true;
}

void TForm_Param::SpeedButton17Click()
{
    if (OpenDialog1)
        RunDialog(OpenDialog1, Edit1);
}

void TForm_Param::SpeedButton1Click()
{
    RunDialog(OpenDialog2, Edit2);
}

void TForm_Param::SpeedButton8Click()
{
    RunDialog(OpenDialog3, Edit5);
}

void TForm_Param::SpeedButton3Click()
{
    // "Aktivation".
    const bool granted = EngineeringCodeMatches(Edit3->text().toStdString());
    Edit3->clear();
    if (granted) {
        for (QWidget* w :
             {SpeedButton2, SpeedButton5, SpeedButton6, SpeedButton7, SpeedButton21, SpeedButton22, SpeedButton4})
            w->show();
        Obnovl->show();
        for (QWidget* w : {static_cast<QWidget*>(SpeedButton17), static_cast<QWidget*>(SpeedButton1),
                           static_cast<QWidget*>(SpeedButton8), static_cast<QWidget*>(Edit1),
                           static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Edit5)})
            if (w)
                w->setEnabled(true);
        return;
    }
    // A wrong code is not reported; it takes the engineering controls and
    // most commands away.
    Obnovl->hide();
    for (QWidget* w : {SpeedButton2, SpeedButton7, SpeedButton21, SpeedButton22, SpeedButton4})
        w->hide();
    for (QWidget* w : {static_cast<QWidget*>(SpeedButton1), static_cast<QWidget*>(SpeedButton8),
                       static_cast<QWidget*>(SpeedButton17), static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Edit5),
                       static_cast<QWidget*>(Edit1)})
        if (w)
            w->setEnabled(false);
    LockDownMainWindow();
}

void TForm_Param::LockDownMainWindow()
{
    TProg12& m = main_;
    m.Prog->hide();
    if (Obnovl->isChecked()) {
        // Update mode: the production commands go.
        for (QWidget* w : {static_cast<QWidget*>(m.GroupBox2), static_cast<QWidget*>(m.Panel4),
                           static_cast<QWidget*>(m.Label4), static_cast<QWidget*>(m.Edit1)})
            if (w)
                w->hide();
    } else {
        // Production mode: the update write goes.
        m.SpeedButton4->hide();
    }
    for (QWidget* w :
         {static_cast<QWidget*>(m.ReadChip), static_cast<QWidget*>(m.Sravn), static_cast<QWidget*>(m.SpeedButton7),
          static_cast<QWidget*>(m.SpeedButton10), static_cast<QWidget*>(m.SpeedButton11),
          static_cast<QWidget*>(m.SpeedButton16), static_cast<QWidget*>(m.Label2), static_cast<QWidget*>(m.GroupBox3)})
        w->hide();
    // In the smaller-module program SpeedButton3 is the update button's
    // hidden partner, not the "BOOT" file load.
    if (core_.profile.hasBootFileLoad)
        m.SpeedButton3->hide();
}

void TForm_Param::SpeedButton4Click()
{
    // "Aktivation 2": every command of the main window but "Параметры".
    TProg12& m = main_;
    const bool bootFile = core_.profile.hasBootFileLoad;
    QWidget* const shown[] = {
        m.Prog,         m.SpeedButton4,  m.ReadChip,      m.Sravn,         bootFile ? m.SpeedButton3 : nullptr,
        m.SpeedButton7, m.SpeedButton10, m.SpeedButton11, m.SpeedButton16, m.Label2,
        m.GroupBox3,    m.GroupBox2,     m.Panel4,        m.Otl_oborud,    m.Label4,
        m.Edit1};
    for (QWidget* w : shown)
        if (w)
            w->show();
}

void TForm_Param::SpeedButton21Click()
{
    SetKFlag(core_.Icsp());
}

void TForm_Param::SpeedButton22Click()
{
    ClearKFlag(core_.Icsp());
}

void TForm_Param::SpeedButton2Click()
{
    // Quarter and year of today into the record; Label9 shows it at the
    // next opening.
    StampFactoryDate(core_.Icsp());
}

void TForm_Param::SpeedButton7Click()
{
    // "Установить": date stamp, then the record into the ID locations,
    // checked by a read-back that no window shows, and kept in the journal
    // with its serial number.
    ProductionContext ctx = main_.Production();
    FactoryRecordCommand(ctx);
}

} // namespace korv
