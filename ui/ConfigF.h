// Configuration-word editor: reads CONFIG1L..CONFIG7H and DEVID1/DEVID2 from
// the chip (READ column), shows ConfigImage, the bytes to be written (WRITE
// column), explains the bits of one selected byte and edits it bit by bit.
#pragma once

#include "app/AppCore.h"
#include "ui/Controls.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <array>
#include <cstdint>
#include <string>

namespace korv {

class TProg12;

class TFormConfig : public QDialog {
    Q_OBJECT
public:
    // Every way out of the window (close box, Esc, done) passes here.
    void done(int r) override;
    // mainWindow: the window that opens the editor; the write runs as its
    // production command.
    TFormConfig(AppCore& core, TProg12& mainWindow);

    // Eight characters "1"/"0", most significant bit first.
    static std::string ByteStrToBin(uint8_t value);
    // CheckBox(n+1) ticked exactly when bit n of value is set.
    void ByteToCheckBox(uint8_t value);
    // Bit n set exactly when CheckBox(n+1) is ticked.
    uint8_t CheckBoxToByte() const;
    // One line appended to the explanation memo.
    void Okno(const std::string& line);

    void FormShow();
    void FormClose();
    void ReadConfigClick();
    // The fourteen "Выбор" buttons: the row's ConfigImage byte into the
    // check boxes and its explanation into the memo.
    void SelectClick(int row); // row 0..13
    void SpeedButton1Click() { SelectClick(0); }
    void SpeedButton3Click() { SelectClick(1); }
    void SpeedButton4Click() { SelectClick(2); }
    void SpeedButton5Click() { SelectClick(3); }
    void SpeedButton6Click() { SelectClick(4); }
    void SpeedButton7Click() { SelectClick(5); }
    void SpeedButton10Click() { SelectClick(6); }
    void SpeedButton11Click() { SelectClick(7); }
    void SpeedButton12Click() { SelectClick(8); }
    void SpeedButton13Click() { SelectClick(9); }
    void SpeedButton14Click() { SelectClick(10); }
    void SpeedButton15Click() { SelectClick(11); }
    void SpeedButton16Click() { SelectClick(12); }
    void SpeedButton17Click() { SelectClick(13); }
    void SpeedButton8Click();
    void IzmConfigClick();
    void SpeedButton9Click();
    void SpeedButton2Click();

    QLabel* Title;
    QLabel* ReadHeading;
    QLabel* WriteHeading;
    std::array<QLabel*, 16> RowCaptions{};     // captions of LabeledEdit1..16
    std::array<QLineEdit*, 16> LabeledEdit{};  // READ column, [0] = LabeledEdit1
    std::array<QLineEdit*, 14> Edit{};         // WRITE column, [0] = Edit1
    std::array<ui::SpeedButton*, 14> Select{}; // "Выбор" of row 0..13
    std::array<QCheckBox*, 8> CheckBox{};      // [n] = CheckBox(n+1) = bit n
    std::array<QLabel*, 8> BitLabel{};         // [n] = blue label "n"
    ui::SpeedButton* ReadConfig;
    ui::SpeedButton* SpeedButton2;
    ui::SpeedButton* SpeedButton8;
    ui::SpeedButton* IzmConfig;
    ui::SpeedButton* SpeedButton9;
    QLabel* StaticText1;
    QPlainTextEdit* Memoconfig;

    // The row whose "Выбор" is down, or -1 before the first choice.
    int SelectedRow() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    static constexpr int kConfig2LRow = 2;
    // Change mode (true) or view mode: the write button, the WRITE fields
    // and the "Выбор" buttons.
    void SetChangeMode(bool change);

    AppCore& core_;
    TProg12& main_;
    ui::ButtonGroups groups_;
};

// Object names of the "Выбор" buttons of rows 0..13.
extern const char* const kConfigSelectNames[14];

} // namespace korv
