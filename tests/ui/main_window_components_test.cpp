// Every component of the main window as the operator's window is designed:
// name, kind, caption, hint, colour, enclosing control, state as created and
// the hidden partner of each grouped command button, for both programs. The
// expected texts are written out here, not taken from the profile, so a
// wrong profile text fails as well. Also the window's own frame and the
// layout: nothing visible overlaps and the status line spans the window.
#include "tests/support/Profiles.h"
#include "tests/support/Windows.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

#include <optional>

namespace korv::test {
namespace {

// Each kind is tested in IsKind with qobject_cast, so it also matches widgets of derived classes.
// Some cases therefore exclude a related class so that a row does not pass when its widget has the
// wrong kind.
enum class Kind { Speed, Button, Label, Check, Edit, Frame, Group, Radio, Memo, Gauge };

// Returns whether w can be cast to the Qt class of k. A widget that is null or of another class
// yields false.
bool IsKind(QWidget* w, Kind k)
{
    switch (k) {
    case Kind::Speed: return qobject_cast<ui::SpeedButton*>(w) != nullptr;
    // A plain push button must not also be a ui::SpeedButton. Without this check, a Button row
    // would pass for a widget that is a speed button.
    case Kind::Button: return qobject_cast<QPushButton*>(w) != nullptr && qobject_cast<ui::SpeedButton*>(w) == nullptr;
    case Kind::Label: return qobject_cast<QLabel*>(w) != nullptr;
    case Kind::Check: return qobject_cast<QCheckBox*>(w) != nullptr;
    case Kind::Edit: return qobject_cast<QLineEdit*>(w) != nullptr;
    // QLabel is itself a QFrame in Qt. Without the exclusion, a Frame row (the Panel rules) would
    // also accept a label.
    case Kind::Frame: return qobject_cast<QFrame*>(w) != nullptr && qobject_cast<QLabel*>(w) == nullptr;
    case Kind::Group: return qobject_cast<QGroupBox*>(w) != nullptr;
    case Kind::Radio: return qobject_cast<QRadioButton*>(w) != nullptr;
    case Kind::Memo: return qobject_cast<QPlainTextEdit*>(w) != nullptr;
    case Kind::Gauge: return qobject_cast<QProgressBar*>(w) != nullptr;
    }
    // No enumerator reaches this line. It gives the function a return on every path.
    return false;
}

// Text the operator sees on the widget. QAbstractButton is tried first, so check boxes and radio
// buttons give their own text. Widgets of other kinds give an empty string, which is only compared
// when a row names a caption.
QString Caption(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    return {};
}

// These are compared with QColor equality against palette entries. The palette must therefore hold
// exactly these RGB values at full opacity, not a near shade.
const QColor kRed{255, 0, 0}, kTeal{0, 128, 128}, kGreen{0, 128, 0}, kPurple{128, 0, 128}, kBlue{0, 0, 255},
    kWhite{255, 255, 255};

// Which programs carry the component.
enum class In { Both, Only4620, Only2520 };

// One expected component. The same name may appear in two rows with different In values
// (SpeedButton3 has a caption in modupd4620 and is empty in modupd2520). Rows are therefore
// filtered with Carries before the widget is looked up.
struct Row {
    // Matched against objectName through a recursive findChild, so the name also finds widgets
    // nested inside panels and group boxes.
    const char* name;
    // Rows that a program does not carry are skipped. Whether the widget is truly absent is
    // checked separately, only for Label4 and Edit1.
    In in;
    Kind kind;
    const char* caption4620; // nullptr: no caption to check
    const char* caption2520; // nullptr: same as caption4620
    const char* hint;        // nullptr: no hint
    // Expected text colour. An empty optional skips the palette check. The role that is read
    // depends on the widget: ButtonText for buttons, WindowText otherwise.
    std::optional<QColor> text;
    const char* parent; // enclosing control, nullptr: the window itself
    bool hidden4620;    // as created
    bool hidden2520;
};

// clang-format off
const Row kRows[] = {
    // Left column.
    {"Prog", In::Both, Kind::Speed, " Запись \"BOOT\"", " Программир. прогр. памяти", "Программирование Загрузчика.", kRed, nullptr, false, false},
    {"SpeedButton9", In::Both, Kind::Speed, "", nullptr, nullptr, {}, nullptr, true, true},
    {"SpeedButton4", In::Both, Kind::Speed, " Запись \"Обновления\"", nullptr, "Программирование програмной памяти.", kRed, nullptr, false, false},
    {"SpeedButton3", In::Only4620, Kind::Speed, "Загрузить файл \"BOOTзагрузчика\" *.HEX/*.CRP", nullptr, "Вывести буфер на экран", kPurple, nullptr, true, true},
    {"SpeedButton3", In::Only2520, Kind::Speed, "", nullptr, nullptr, {}, nullptr, true, true},
    {"Image3", In::Both, Kind::Label, nullptr, nullptr, nullptr, {}, nullptr, false, false},
    {"ReadChip", In::Both, Kind::Speed, "Чтение прогр. памяти", nullptr, "Чтение прогр. памяти в буфер.", kTeal, nullptr, false, false},
    {"SpeedButton14", In::Both, Kind::Speed, "", nullptr, nullptr, {}, nullptr, true, true},
    {"Sravn", In::Both, Kind::Speed, " Сравнение прогр. памяти", " Сравн. рогр. памяти", "Сравнение прогр. памяти кристалла с буфером.", kGreen, nullptr, true, true},
    {"SpeedButton15", In::Both, Kind::Speed, "", nullptr, nullptr, {}, nullptr, true, true},
    {"SpeedButton7", In::Both, Kind::Speed, "Загрузить файл обновления  *.HEX/*.CRP", nullptr, "Вывести буфер на экран", kPurple, nullptr, true, true},
    {"Label4", In::Only4620, Kind::Label, "Введите зав. N модуля", nullptr, nullptr, kWhite, nullptr, true, true},
    {"Edit1", In::Only4620, Kind::Edit, nullptr, nullptr, nullptr, {}, nullptr, true, true},
    {"SpeedButton10", In::Both, Kind::Speed, "WR ID", nullptr, nullptr, {}, nullptr, true, true},
    {"SpeedButton11", In::Both, Kind::Speed, "RD ID", nullptr, nullptr, {}, nullptr, true, true},
    {"SpeedButton16", In::Both, Kind::Speed, "Cal CRC", nullptr, nullptr, {}, nullptr, true, true},
    {"Label10", In::Both, Kind::Label, "Микросхема", nullptr, nullptr, {}, nullptr, false, false},
    {"CheckBox2", In::Both, Kind::Check, nullptr, nullptr, nullptr, {}, nullptr, false, false},
    {"Label9", In::Both, Kind::Label, "452", "252", nullptr, {}, nullptr, false, false},
    {"Prog4520", In::Both, Kind::Check, nullptr, nullptr, nullptr, {}, nullptr, false, false},
    {"Label8", In::Both, Kind::Label, "4620", "2520", nullptr, {}, nullptr, false, false},
    {"Label7", In::Both, Kind::Label, "Интерфейс", nullptr, nullptr, {}, nullptr, false, false},
    {"CheckBox1", In::Both, Kind::Check, nullptr, nullptr, nullptr, {}, nullptr, false, false},
    {"Label5", In::Both, Kind::Label, "LPT", nullptr, nullptr, {}, nullptr, false, false},
    {"CheckUSB", In::Both, Kind::Check, nullptr, nullptr, nullptr, {}, nullptr, false, false},
    {"Label6", In::Both, Kind::Label, "USB", nullptr, nullptr, {}, nullptr, false, false},
    {"Label2", In::Both, Kind::Label, nullptr, nullptr, nullptr, kWhite, nullptr, true, true},
    {"Panel4", In::Both, Kind::Frame, nullptr, nullptr, nullptr, {}, nullptr, true, false},
    {"SpeedButton17", In::Both, Kind::Speed, "Конфигурация", nullptr, "Чтение и запись слова конфигурации.", {}, "Panel4", false, false},
    {"SpeedButton18", In::Both, Kind::Speed, "Очистка всей памяти и снятие бита защиты", nullptr, nullptr, kRed, "Panel4", false, false},
    {"SpeedButton12", In::Both, Kind::Speed, "", nullptr, nullptr, {}, "Panel4", true, true},
    {"Otl_oborud", In::Both, Kind::Button, "Отладка  оборуд", nullptr, nullptr, kBlue, nullptr, false, false},
    {"Param", In::Both, Kind::Button, "Параметры", nullptr, nullptr, kBlue, nullptr, false, false},
    {"Panel1", In::Both, Kind::Frame, nullptr, nullptr, nullptr, {}, nullptr, false, false},
    {"Panel2", In::Both, Kind::Frame, nullptr, nullptr, nullptr, {}, nullptr, false, false},
    {"Panel3", In::Both, Kind::Frame, nullptr, nullptr, nullptr, {}, nullptr, false, false},
    {"Gauge1", In::Both, Kind::Gauge, nullptr, nullptr, nullptr, {}, nullptr, false, false},
    // Middle column.
    {"Image2", In::Both, Kind::Label, nullptr, nullptr, nullptr, {}, nullptr, false, false},
    {"Label1", In::Both, Kind::Label, "  Версия  оболочки  5.1  от 16.09.2009  ", "  Версия  оболочки  5.3  от 20.01.2010  ", nullptr, {}, "Image2", false, false},
    {"Label12", In::Both, Kind::Label, "Адаптивная поддержка 2х программаторов", nullptr, nullptr, {}, "Image2", false, false},
    {"Label11", In::Both, Kind::Label, "Kerdis и Vantrel.", nullptr, nullptr, {}, "Image2", false, false},
    {"SpeedButton20", In::Both, Kind::Speed, "Инструкция по установке драйвера USB", nullptr, nullptr, {}, nullptr, false, false},
    {"GroupBox3", In::Both, Kind::Group, "Вывести на экран", nullptr, nullptr, {}, nullptr, false, false},
    {"SpeedButton5", In::Both, Kind::Speed, "Первую страницу", nullptr, nullptr, {}, "GroupBox3", false, false},
    {"SpeedButton6", In::Both, Kind::Speed, "Вторую страницу", nullptr, nullptr, {}, "GroupBox3", false, false},
    {"SpeedButton2", In::Both, Kind::Speed, "Третью страницу", nullptr, nullptr, {}, "GroupBox3", false, false},
    {"SpeedButton8", In::Both, Kind::Speed, "Четвертую страницу", nullptr, nullptr, {}, "GroupBox3", false, false},
    {"GroupBox2", In::Both, Kind::Group, "Автоматическое программир.", nullptr, nullptr, {}, nullptr, true, true},
    {"Avtom_Prog_P", In::Both, Kind::Speed, "ПУСК", nullptr, nullptr, {}, "GroupBox2", false, false},
    {"Avt_Prog_St", In::Both, Kind::Speed, "СТОП", nullptr, nullptr, {}, "GroupBox2", false, false},
    {"StaticText1", In::Both, Kind::Label, "OK", nullptr, nullptr, {}, "GroupBox2", false, false},
    {"GroupBox1", In::Both, Kind::Group, "Маска ПЗУ", nullptr, nullptr, {}, "GroupBox2", false, false},
    {"SpeedButton13", In::Both, Kind::Speed, "Старт", nullptr, nullptr, {}, "GroupBox1", false, false},
    {"RadioButton2", In::Both, Kind::Radio, "Поставить защиту", nullptr, nullptr, {}, "GroupBox1", false, false},
    {"RadioButton1", In::Both, Kind::Radio, "Не ставить защиту", nullptr, nullptr, {}, "GroupBox1", false, false},
    // Right column and bottom.
    {"Memokno", In::Both, Kind::Memo, nullptr, nullptr, nullptr, {}, nullptr, false, false},
    {"Label3", In::Both, Kind::Label, nullptr, nullptr, nullptr, {}, nullptr, false, false},
};
// clang-format on

bool Carries(const VariantProfile& p, In in)
{
    // A row for Both always applies. Otherwise the row applies when its Only4620 flag agrees with
    // the profile. For example, an Only2520 row with a modupd2520 profile gives (false)==(false),
    // which is true. With modupd4620 it gives (false)==(true), which is false. Any profile not
    // counted as 4620 takes the Only2520 rows.
    return in == In::Both || (in == In::Only4620) == korv::test::Is4620(p);
}

TEST(MainWindowComponents, EveryComponentAsCreated)
{
    // The whole table is checked once per program, so every row is tested in both modupd4620 and
    // modupd2520.
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        // Built in production mode, the flag the layout test varies. The window is never shown
        // here.
        Station s(*p, true);
        TProg12& w = s.Main();
        for (const Row& r : kRows) {
            if (!Carries(*p, r.in))
                continue;
            SCOPED_TRACE(r.name);
            QWidget* c = w.findChild<QWidget*>(QString::fromLatin1(r.name));
            // An ASSERT inside these loops returns from the whole test. One missing widget
            // therefore stops the checks of the remaining rows and programs.
            ASSERT_NE(c, nullptr);
            EXPECT_TRUE(IsKind(c, r.kind));
            // The 2520 caption is used only for modupd2520 and only when the row gives one. For
            // example, Label9 expects "252" there and "452" in modupd4620. Sravn expects its
            // shortened text only in modupd2520.
            const char* caption = korv::test::Is2520(*p) && r.caption2520 ? r.caption2520 : r.caption4620;
            if (caption) {
                EXPECT_EQ(Caption(c).toStdString(), caption);
            }
            // A row without a hint expects an empty tooltip, so a stray tooltip on any checked
            // widget fails as well.
            EXPECT_EQ(c->toolTip().toStdString(), r.hint ? r.hint : "");
            if (r.text) {
                // Buttons paint their caption with ButtonText. Labels and other widgets use
                // WindowText.
                const QPalette::ColorRole role =
                    qobject_cast<QAbstractButton*>(c) ? QPalette::ButtonText : QPalette::WindowText;
                EXPECT_EQ(c->palette().color(role), *r.text);
            }
            QWidget* parent = c->parentWidget();
            // A null parent in the row stands for the window itself, whose object name is
            // "Prog12".
            EXPECT_EQ(parent->objectName().toStdString(), r.parent ? r.parent : "Prog12");
            // isHidden reports only an explicit hide of the widget itself. Because the window was
            // never shown, isVisible would be false for every widget and could not tell the hidden
            // ones apart.
            EXPECT_EQ(c->isHidden(), korv::test::Is4620(*p) ? r.hidden4620 : r.hidden2520);
        }
        // Nothing of modupd4620's serial-number entry in modupd2520.
        if (korv::test::Is2520(*p)) {
            // Label4 and Edit1 rows are Only4620, so the loop above skips them in modupd2520.
            // These checks require that the widgets do not exist at all, not merely that they are
            // hidden.
            EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("Label4")), nullptr);
            EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("Edit1")), nullptr);
        }
    }
}

// Font and look are checked for modupd4620 only.
TEST(MainWindowComponents, FontsOfTheDesign)
{
    Station s(kProfile4620, true);
    TProg12& w = s.Main();
    EXPECT_TRUE(w.font().bold()) << "the window's default font is bold";
    EXPECT_TRUE(w.Prog->font().bold());
    EXPECT_TRUE(w.SpeedButton4->font().bold());
    EXPECT_TRUE(w.SpeedButton18->font().underline());
    EXPECT_FALSE(w.Prog->font().underline());
    EXPECT_TRUE(w.Memokno->font().bold());
    // pixelSize gives -1 when the font size was set in points. The memo's font must therefore be
    // set in pixels for this check to hold.
    EXPECT_EQ(w.Memokno->font().pixelSize(), 12);
    EXPECT_TRUE(w.Memokno->isReadOnly());
    EXPECT_EQ(w.Memokno->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Exact sizes of the memo and the gauge. Both are 393 high, so the gauge runs the full height
    // beside the memo.
    EXPECT_EQ(w.Memokno->size(), QSize(241, 393));
    EXPECT_EQ(w.Memokno->palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(149, 149, 132));
    EXPECT_EQ(w.Gauge1->orientation(), Qt::Vertical);
    EXPECT_EQ(w.Gauge1->size(), QSize(10, 393));
    EXPECT_EQ(w.Gauge1->palette().color(QPalette::Highlight), kBlue);
    EXPECT_EQ(w.Label3->palette().color(QPalette::Window), kWhite);
    EXPECT_TRUE(w.Label3->autoFillBackground());
    for (QFrame* rule : {w.Panel1, w.Panel2, w.Panel3}) {
        EXPECT_EQ(rule->palette().color(QPalette::Window), kBlue) << rule->objectName().toStdString();
        // A height of at most 3 keeps the blue panels as thin rules rather than filled areas.
        EXPECT_LE(rule->height(), 3) << rule->objectName().toStdString();
    }
    // A missing glyph gives a null icon, so this checks that the image resource was loaded.
    EXPECT_FALSE(w.SpeedButton17->icon().isNull()) << "glyph";
    EXPECT_FALSE(w.SpeedButton18->icon().isNull()) << "glyph";
}

// The connector warning: red-on-white lines, the gauge across the top
// without text, "Да" bold navy and "Нет" bold red, no title-bar buttons.
TEST(MainWindowComponents, WarningWindowLook)
{
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        // Update mode, the other value of the Station flag. The warning window is checked in the
        // mode the layout test calls "update".
        Station s(*p, false);
        TForm_Pred& f = *s.windows->Form_Pred;
        for (QLabel* l : {f.Label1, f.Label2, f.Label3}) {
            EXPECT_EQ(l->palette().color(QPalette::WindowText), kRed) << l->objectName().toStdString();
            EXPECT_EQ(l->palette().color(QPalette::Window), kWhite) << l->objectName().toStdString();
            EXPECT_TRUE(l->autoFillBackground());
            // Only the two leading blanks are checked, not the rest of the wording.
            EXPECT_TRUE(l->text().startsWith(QStringLiteral("  "))) << "leading blanks centre the caption";
        }
        EXPECT_LT(f.Label1->y(), f.Label2->y());
        EXPECT_LT(f.Label2->y(), f.Label3->y());
        EXPECT_EQ(f.Gauge1->orientation(), Qt::Horizontal);
        EXPECT_FALSE(f.Gauge1->isTextVisible());
        EXPECT_EQ(f.Gauge1->palette().color(QPalette::Highlight), kBlue);
        // Widget y coordinates grow downward, so a smaller y means the gauge lies above the first
        // label.
        EXPECT_LT(f.Gauge1->y(), f.Label1->y()) << "across the top";
        EXPECT_EQ(f.BitBtn1->palette().color(QPalette::ButtonText), QColor(0, 0, 128));
        EXPECT_EQ(f.BitBtn2->palette().color(QPalette::ButtonText), kRed);
        EXPECT_TRUE(f.BitBtn1->font().bold());
        EXPECT_TRUE(f.BitBtn2->font().bold());
        const Qt::WindowFlags fl = f.windowFlags();
        // Each title-bar button hint must be absent from the flags. A fixed size (minimum equal to
        // maximum) then leaves the window neither resizable nor closable from its frame.
        EXPECT_FALSE(fl & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(fl & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(fl & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(f.minimumSize(), f.maximumSize());
    }
}

// Each grouped command button has its hidden partner in the same group, and
// the partner starts down.
TEST(MainWindowComponents, GroupsAndHiddenPartners)
{
    // A visible command button paired with the hidden button that shares its QButtonGroup. The In
    // value says in which program the pairing exists.
    struct Pair {
        const char* button;
        const char* partner;
        In in;
    };
    // SpeedButton4 and SpeedButton3 form a pair only in modupd2520. In modupd4620 SpeedButton3 is
    // the visible boot-file load button of the table above.
    const Pair pairs[] = {{"Prog", "SpeedButton9", In::Both},
                          {"ReadChip", "SpeedButton14", In::Both},
                          {"Sravn", "SpeedButton15", In::Both},
                          {"SpeedButton18", "SpeedButton12", In::Both},
                          {"SpeedButton4", "SpeedButton3", In::Only2520}};
    for (const VariantProfile* p : kProfiles) {
        SCOPED_TRACE(p->programName);
        Station s(*p, true);
        TProg12& w = s.Main();
        for (const Pair& pr : pairs) {
            SCOPED_TRACE(pr.button);
            auto* b = w.findChild<QAbstractButton*>(QString::fromLatin1(pr.button));
            auto* partner = w.findChild<QAbstractButton*>(QString::fromLatin1(pr.partner));
            // Both buttons must exist even in the program where they are not paired. Only their
            // grouping is allowed to differ.
            ASSERT_NE(b, nullptr);
            ASSERT_NE(partner, nullptr);
            if (!Carries(*p, pr.in)) {
                // Where the pair is not carried, the button may be ungrouped or in some other
                // group, but never together with this partner.
                EXPECT_TRUE(b->group() == nullptr || b->group() != partner->group());
                continue;
            }
            ASSERT_NE(b->group(), nullptr);
            EXPECT_EQ(b->group(), partner->group());
            // The partner starts checked and hidden, while the visible button starts up. The
            // group's checked state thus begins on a button the operator cannot see.
            EXPECT_TRUE(partner->isChecked());
            EXPECT_TRUE(partner->isHidden());
            EXPECT_FALSE(b->isChecked());
        }
        // Buttons that run no grouped operation are plain.
        for (const char* name : {"SpeedButton7", "SpeedButton17", "SpeedButton20", "SpeedButton5", "SpeedButton10"}) {
            auto* b = w.findChild<QAbstractButton*>(QString::fromLatin1(name));
            ASSERT_NE(b, nullptr) << name;
            EXPECT_EQ(b->group(), nullptr) << name;
        }
        // In modupd4620 neither button of the modupd2520 pair belongs to a group.
        if (korv::test::Is4620(*p)) {
            EXPECT_EQ(w.SpeedButton3->group(), nullptr);
            EXPECT_EQ(w.SpeedButton4->group(), nullptr);
        }
    }
}

// Status line, diagnostics line and result boxes show paths and messages
// literally, whatever characters a path holds.
TEST(MainWindowComponents, LabelsShowTextAsWritten)
{
    Station s(kProfile4620, true);
    // The path holds HTML-like tags and angle brackets. Qt's automatic text format would take
    // "<b>" as rich text and drop the markup. With plain text it shows character for character.
    const std::string path = "d:\\<b>fw</b>\\<new>.hex";
    s.host.SetText(ctl::Prog12::Label3, "Ошибка загрузки " + path);
    EXPECT_EQ(s.Main().Label3->textFormat(), Qt::PlainText);
    // The host reads back exactly the string it wrote, tags included.
    EXPECT_EQ(s.host.Text(ctl::Prog12::Label3), "Ошибка загрузки " + path);
    // Every label of all five windows must use plain text, not only the status line that carries
    // paths.
    for (QWidget* window :
         {static_cast<QWidget*>(s.windows->Prog12), static_cast<QWidget*>(s.windows->FormConfig),
          static_cast<QWidget*>(s.windows->Form_Param), static_cast<QWidget*>(s.windows->Form_otladka),
          static_cast<QWidget*>(s.windows->Form_Pred)})
        for (QLabel* l : window->findChildren<QLabel*>())
            EXPECT_EQ(l->textFormat(), Qt::PlainText)
                << window->objectName().toStdString() << "." << l->objectName().toStdString();
}

TEST(MainWindowComponents, WindowFrameSizeAndPlace)
{
    // Checked for modupd2520 in update mode only.
    Station s(kProfile2520, false);
    TProg12& w = s.Main();
    EXPECT_EQ(w.size(), QSize(799, 441));
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "fixed single border";
    const Qt::WindowFlags f = w.windowFlags();
    EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(f & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    // primaryScreen gives null when no screen exists, and then the centring check is skipped.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint c = screen->availableGeometry().center();
        // A tolerance of one pixel absorbs integer rounding of centres. For example, a width of
        // 799 gives a QRect centre x of (0 + 798) / 2 = 399, while the screen centre is rounded on
        // its own.
        EXPECT_LE(std::abs(w.geometry().center().x() - c.x()), 1);
        EXPECT_LE(std::abs(w.geometry().center().y() - c.y()), 1);
    }
}

// In every program and mode the visible controls of the window lie inside
// the client area and do not cover each other; the status line runs along
// the bottom across the whole width, below everything else.
TEST(MainWindowComponents, LayoutHasNoOverlapsAndAFullWidthStatusLine)
{
    for (const VariantProfile* p : kProfiles) {
        for (bool production : {false, true}) {
            SCOPED_TRACE(testing::Message() << p->programName << (production ? " production" : " update"));
            TempCwd cwd;
            Station s(*p, production);
            // The test stops if start-up fails, since the layout would then not be the one the
            // operator sees.
            ASSERT_TRUE(s.StartUp(true));
            TProg12& w = s.Main();
            // Controls of the left column that only an engineering command
            // shows are checked too: they must fit when shown.
            for (const char* name :
                 {"Sravn", "SpeedButton7", "SpeedButton10", "SpeedButton11", "SpeedButton16", "Label2", "SpeedButton3"})
                if (auto* x = w.findChild<QWidget*>(QString::fromLatin1(name));
                    x && !(korv::test::Is2520(*p) && x == w.SpeedButton3))
                    x->show();
            // Only direct children of the window are compared. Widgets inside panels and group
            // boxes are covered through the geometry of their enclosing control.
            std::vector<QWidget*> shown;
            for (QWidget* c : w.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (c->isVisibleTo(&w))
                    shown.push_back(c);
            // Every shown widget must lie inside the window's client rectangle.
            for (size_t i = 0; i < shown.size(); ++i) {
                EXPECT_TRUE(w.rect().contains(shown[i]->geometry())) << shown[i]->objectName().toStdString();
                // Starting j at i + 1 compares each pair once. QRect right and bottom are
                // inclusive (left + width − 1), so neighbours that only touch do not intersect.
                // For example, a widget at x 0 of width 10 ends at 9 and does not meet one
                // starting at x 10.
                for (size_t j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                        << shown[i]->objectName().toStdString() << " / " << shown[j]->objectName().toStdString();
            }
            const QRect status = w.Label3->geometry();
            // The status line must start no further right than the left column (Prog) and end no
            // further left than the memo's right edge.
            EXPECT_LE(status.left(), w.Prog->geometry().left());
            EXPECT_GE(status.right(), w.Memokno->geometry().right());
            for (QWidget* c : shown)
                if (c != w.Label3) {
                    // bottom() is the last pixel row of a widget, so "less than the status line's
                    // top" allows touching the status line but not covering it.
                    EXPECT_LT(c->geometry().bottom(), status.top()) << c->objectName().toStdString();
                }
        }
    }
}

} // namespace
} // namespace korv::test

namespace korv::test {
namespace {

// Every control the core reads or sets resolves to a real widget of the
// program's windows, in both programs and both modes. modupd2520 has no
// update-file path box and no serial-number box; the core never asks for
// them there.
TEST(CoreControls, EveryNameResolvesInBothPrograms)
{
    // Every core control is resolved for each program in both update and production mode.
    for (const VariantProfile* p : kProfiles) {
        for (bool production : {false, true}) {
            Station s(*p, production);
            for (ControlName c : kCoreControls) {
                SCOPED_TRACE(std::string(p->programName) + " " + c.Str());
                // Only two controls may be missing. Form_Param's Edit1 is missing where the
                // profile has no hasEdit1Key, and Prog12's Edit1 is missing where it has no
                // hasBootFileLoad.
                const bool absent = (c == ctl::Form_Param::Edit1 && !p->hasEdit1Key) ||
                                    (c == ctl::Prog12::Edit1 && !p->hasBootFileLoad);
                // The check runs in both directions. A control that should exist but does not
                // resolve fails, and so does one expected to be absent that resolves to a widget.
                EXPECT_EQ(s.host.Find(c) == nullptr, absent);
            }
        }
    }
}

} // namespace
} // namespace korv::test
