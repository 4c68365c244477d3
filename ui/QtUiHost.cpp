/*
 * Carries out the UiHost calls on Qt widgets. Log and gauge calls go to the widgets given to
 * SetLog and SetGauge, and do nothing while these are unset or destroyed. Control calls turn a
 * "<Window>.<Control>" name into a widget through Find, then act on it according to its Qt type.
 * Dialogs run a modal message box over the active registered window. With recordDialogs set, they
 * only store their text, so the offscreen tests never block in a modal loop.
 */
#include "ui/QtUiHost.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>

namespace korv {

void QtUiHost::AddWindow(QWidget* window)
{
    windows_.append(window);
}

QWidget* QtUiHost::Find(ControlName control) const
{
    // The name arrives as views, not terminated strings, so each part is converted with an
    // explicit size.
    const QString window = QString::fromUtf8(control.Window().data(), control.Window().size());
    const QString child = QString::fromUtf8(control.Control().data(), control.Control().size());
    if (window.isEmpty())
        return nullptr;
    // QPointer reads as null once its window is destroyed, so closed windows are skipped rather
    // than dereferenced.
    for (const QPointer<QWidget>& w : windows_) {
        if (!w || w->objectName() != window)
            continue;
        if (child.isEmpty())
            return w;
        // The search stops at the first live window with the matching name. findChild searches all
        // descendants, so a control inside a group box or panel is found too. If that window lacks
        // the child, the result is null even when a later window of the same name has it.
        return w->findChild<QWidget*>(child);
    }
    return nullptr;
}

void QtUiHost::Okno(const std::string& text)
{
    if (log_)
        log_->appendPlainText(QString::fromStdString(text));
}

void QtUiHost::ClearLog()
{
    if (log_)
        log_->clear();
}

void QtUiHost::SetGaugeMax(int max)
{
    if (!gauge_)
        return;
    // A bar whose range is empty would show Qt's "busy" animation; an empty
    // operation shows an empty gauge instead.
    if (max <= 0)
        gauge_->setRange(0, 1);
    else
        gauge_->setRange(0, max);
}

void QtUiHost::SetGaugeProgress(int progress)
{
    if (gauge_)
        gauge_->setValue(qBound(gauge_->minimum(), progress, gauge_->maximum()));
}

void QtUiHost::ProcessMessages()
{
    QCoreApplication::processEvents();
    // The hook runs after processEvents, so a test sees the state that the queued events have
    // already produced.
    if (onProcessMessages)
        onProcessMessages();
}

QWidget* QtUiHost::DialogParent() const
{
    // The dialog belongs to the active window of the program, else the main
    // window.
    for (const QPointer<QWidget>& w : windows_)
        if (w && w->isVisible() && w->isActiveWindow())
            return w;
    // With no active registered window, the first visible one in registration order is used. With
    // none visible, the parent is null and the box opens as a top-level window.
    for (const QPointer<QWidget>& w : windows_)
        if (w && w->isVisible())
            return w;
    return nullptr;
}

void QtUiHost::ShowDialog(bool isError, const std::string& text, int button)
{
    // The record is made and the function returns before any QMessageBox exists.
    if (recordDialogs) {
        (isError ? errors : infos).push_back(text);
        if (onDialog)
            onDialog(isError, text);
        return;
    }
    QMessageBox box(isError ? QMessageBox::Critical : QMessageBox::Information,
                    isError ? QStringLiteral("Ошибка") : QStringLiteral("Информация"), QString::fromStdString(text),
                    static_cast<QMessageBox::StandardButton>(button), DialogParent());
    box.exec();
}

void QtUiHost::ErrorDialog(const std::string& text)
{
    ShowDialog(true, text, QMessageBox::Ok);
}

void QtUiHost::InfoDialog(const std::string& text)
{
    ShowDialog(false, text, QMessageBox::Ok);
}

void QtUiHost::CancelDialog(const std::string& text)
{
    ShowDialog(false, text, QMessageBox::Cancel);
}

bool QtUiHost::Question(const std::string& text)
{
    if (recordDialogs) {
        questions.push_back(text);
        // In test mode the answer is whatever questionAnswer holds, false unless a test sets it.
        return questionAnswer;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Подтверждение"), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, DialogParent());
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    // No is the default, so pressing Enter without choosing declines.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtUiHost::SetText(ControlName control, const std::string& text)
{
    QWidget* w = Find(control);
    const QString t = QString::fromStdString(text);
    // Each widget kind carries its own text property, hence one cast per kind. A window of none of
    // these kinds gets its title set. An unknown name, or any other widget kind, is ignored.
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(t);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(t);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->setPlainText(t);
    else if (auto* m = qobject_cast<QTextEdit*>(w))
        m->setPlainText(t);
    else if (w && w->isWindow())
        w->setWindowTitle(t);
}

std::string QtUiHost::Text(ControlName control) const
{
    QWidget* w = Find(control);
    QString t;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        t = e->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
        t = l->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        t = b->text();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        t = p->toPlainText();
    else if (auto* m = qobject_cast<QTextEdit*>(w))
        t = m->toPlainText();
    else if (w && w->isWindow())
        t = w->windowTitle();
    // An unknown control, or one of an unhandled kind, reads as an empty string.
    return t.toStdString();
}

void QtUiHost::SetChecked(ControlName control, bool checked)
{
    if (auto* b = qobject_cast<QAbstractButton*>(Find(control)))
        b->setChecked(checked);
}

bool QtUiHost::Checked(ControlName control) const
{
    auto* b = qobject_cast<QAbstractButton*>(Find(control));
    // A missing control, or one that is not a button, reads as unchecked.
    return b && b->isChecked();
}

} // namespace korv
