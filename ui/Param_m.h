// Parameters panel: the firmware file paths, the parallel port's base
// address, the factory record with its engineering buttons, the access code
// of the engineering mode and the operating-mode check box Obnovl
// ("Обновление": ticked = update mode, cleared = production mode).
#pragma once

#include "app/AppCore.h"
#include "ui/Controls.h"

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

class QKeyEvent;

namespace korv {

class TProg12;

// Filters of the three file dialogs, "description|patterns".
inline constexpr const char* kOpenDialog1Filter = "Intel *.hex/*.crp|*.hex;*.crp";
inline constexpr const char* kOpenDialog2Filter = "Intel  *.hex/*.crp|*.hex;*.crp";
inline constexpr const char* kOpenDialog3Filter = "Intel *.hex/*.crp|*.hex;*.crp";

class TForm_Param : public QDialog {
    Q_OBJECT
public:
    // Every way out of the window (close box, Esc, done) passes here.
    void done(int r) override;
    // updateMode: the state Obnovl is created with. mainWindow: the window
    // whose commands the engineering mode shows or hides.
    TForm_Param(AppCore& core, TProg12& mainWindow, bool updateMode);

    void FormShow();
    void FormClose();
    // Edit4 into the parallel port's base address.
    void SetAdrCom();
    // Port address box: Enter runs SetAdrCom; only hexadecimal digits are
    // typed in (true = the key reaches the box).
    void Edit4KeyDown(int key);
    bool Edit4KeyPress(const QKeyEvent& key) const;
    void SpeedButton17Click();
    void SpeedButton1Click();
    void SpeedButton8Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton21Click();
    void SpeedButton22Click();
    void SpeedButton2Click();
    void SpeedButton7Click();

    // Update-image row (modupd4620 only; null in modupd2520).
    QLabel* Label5 = nullptr;
    QLineEdit* Edit1 = nullptr;
    ui::SpeedButton* SpeedButton17 = nullptr;
    QLabel* Label2;
    QLineEdit* Edit2;
    ui::SpeedButton* SpeedButton1;
    QLabel* Label3;
    QLineEdit* Edit5;
    ui::SpeedButton* SpeedButton8;
    QLabel* Label10;
    QLabel* Label9;
    QLabel* Label12;
    QLabel* Label11;
    QLabel* Label1;
    QLineEdit* Edit4;
    ui::SpeedButton* SpeedButton5;
    ui::SpeedButton* SpeedButton6;
    ui::SpeedButton* SpeedButton21;
    ui::SpeedButton* SpeedButton22;
    QLineEdit* Edit3;
    ui::SpeedButton* SpeedButton3;
    ui::SpeedButton* SpeedButton4;
    QCheckBox* Obnovl;
    ui::SpeedButton* SpeedButton2;
    ui::SpeedButton* SpeedButton7;
    // File dialogs of the three path rows (OpenDialog1 only with the
    // update-image row).
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* OpenDialog2;
    QFileDialog* OpenDialog3;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFileDialog* MakeDialog(const char* name, const char* filter, QLineEdit* box);
    void RunDialog(QFileDialog* dialog, QLineEdit* box);
    // The main window's commands hidden by a wrong access code.
    void LockDownMainWindow();

    AppCore& core_;
    TProg12& main_;
};

} // namespace korv
