/*
 * Small helpers for the program's windows. The colour and font helpers each copy a widget's
 * palette or font, change one part and set it back, so several calls on one widget add up. The
 * factory functions create child widgets at fixed geometry. SpeedButton paints its own frame, icon
 * and word-wrapped caption. ButtonGroups creates one exclusive QButtonGroup per index on first
 * use. The application-wide style, font and Qt's Russian translation are set up once.
 */
#include "ui/Controls.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTranslator>

namespace korv::ui {

void SetTextColor(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    // Only the Active and Inactive groups get the colour; the Disabled group keeps the style's
    // greyed text unless ShowEnabledWhenDisabled copies the Active colours over it.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::WindowText, c);
        p.setColor(group, QPalette::ButtonText, c);
        p.setColor(group, QPalette::Text, c);
    }
    w->setPalette(p);
}

void SetBackground(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
    // Without auto-fill a child widget such as a label or frame does not paint its Window colour,
    // and the new background would not show.
    w->setAutoFillBackground(true);
}

void SetBold(QWidget* w, bool bold)
{
    // Only the bold flag changes, so a later SetPixelSize or SetUnderline keeps the weight set
    // here.
    QFont f = w->font();
    f.setBold(bold);
    w->setFont(f);
}

void SetUnderline(QWidget* w, bool underline)
{
    QFont f = w->font();
    f.setUnderline(underline);
    w->setFont(f);
}

void SetPixelSize(QWidget* w, int pixels)
{
    QFont f = w->font();
    f.setPixelSize(pixels);
    w->setFont(f);
}

SpeedButton::SpeedButton(QWidget* parent, const char* name, const QString& caption, const QRect& geometry)
    : QPushButton(caption, parent)
{
    setObjectName(QString::fromLatin1(name));
    setGeometry(geometry);
    setFocusPolicy(Qt::NoFocus); // speed buttons never take the keyboard focus
}

void SpeedButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // Caption and icon are saved and then removed from the option so that the bevel call draws
    // only the frame. The text is then drawn below with word wrap.
    const QString caption = opt.text;
    const QIcon glyph = opt.icon;
    opt.text.clear();
    opt.icon = QIcon();
    p.drawControl(QStyle::CE_PushButtonBevel, opt);

    // The contents area is narrowed by 2 px on each side. A pressed or checked button shifts its
    // content by one pixel right and down, so it looks sunken.
    QRect r = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this).adjusted(2, 0, -2, 0);
    if (isDown() || isChecked())
        r.translate(1, 1);
    if (!glyph.isNull()) {
        const QSize s = iconSize();
        // The icon sits at the left edge, centred vertically: with a contents top of 4, a height
        // of 20 and a 16 px icon, its top is 4 + 2 = 6.
        const QRect g(r.left(), r.top() + (r.height() - s.height()) / 2, s.width(), s.height());
        glyph.paint(&p, g, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // g.right() is left + width − 1, so with a left of 4 and a 16 px icon it is 19, and the
        // caption area starts at 23.
        r.setLeft(g.right() + 4);
    }
    p.drawItemText(r, Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(), caption, QPalette::ButtonText);
}

void ButtonGroups::Add(int groupIndex, QAbstractButton* b, bool down)
{
    // operator[] inserts a null entry for a new index, so the first Add for an index creates the
    // group. The group is parented to owner_ and is deleted with it.
    QButtonGroup*& g = groups_[groupIndex];
    if (!g) {
        g = new QButtonGroup(owner_);
        g->setObjectName(QStringLiteral("Group%1").arg(groupIndex));
        g->setExclusive(true);
    }
    // Exclusivity only acts on checkable buttons; checking one here releases any other button of
    // the group that was down.
    b->setCheckable(true);
    g->addButton(b);
    if (down)
        b->setChecked(true);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* l = new QLabel(parent);
    // Labels show file paths and messages as they are: a path such as
    // "d:\<new>\boot.hex" must not be taken for markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    return l;
}

QFrame* MakeRule(QWidget* parent, const char* name, const QRect& geometry, const QColor& c)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setGeometry(geometry);
    f->setFrameShape(QFrame::NoFrame);
    SetBackground(f, c);
    return f;
}

QLabel* MakePicture(QWidget* parent, const char* name, const QString& resource, const QRect& geometry)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    // If the resource does not load, the label stays empty but keeps its place. A 1008×180 image
    // in a 504×180 box is scaled to 504×90.
    QPixmap pm(resource);
    if (!pm.isNull())
        l->setPixmap(pm.scaled(geometry.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

void ShowEnabledWhenDisabled(QWidget* w)
{
    QPalette p = w->palette();
    // Every colour role of the Disabled group takes its Active colour, so the widget reads like an
    // enabled one while it still ignores input.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        p.setColor(QPalette::Disabled, r, p.color(QPalette::Active, r));
    }
    w->setPalette(p);
}

bool InstallRussianTranslation()
{
    // One translator for the application's lifetime (it belongs to the
    // application object).
    static QPointer<QTranslator> translator;
    // Once a translator is installed, later calls return true without loading again. The QPointer
    // turns null if the translator is deleted, and the next call would then load anew.
    if (translator)
        return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    // The file name is built from the Russian locale, the prefix "qtbase" and the "_" separator,
    // and is searched in Qt's translations directory. On failure the translator is deleted and
    // nothing is installed.
    if (!t->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}

void ApplyApplicationLook()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The design font is a small, narrow bold sans; DejaVu Sans Condensed
    // carries the Cyrillic glyphs on every Debian machine.
    QFont f(QStringLiteral("DejaVu Sans Condensed"));
    f.setStretch(QFont::Condensed);
    // A pixel size keeps the text the same height whatever the screen's DPI setting.
    f.setPixelSize(11);
    QApplication::setFont(f);
}

} // namespace korv::ui
