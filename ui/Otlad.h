// Hardware line debugging panel: drives each programming line of the
// adapter by hand and runs endless test patterns on them for an oscilloscope
// or a logic probe, until "Завершить" or closing the panel raises DebugStop.
#pragma once

#include "app/AppCore.h"
#include "app/LineDebug.h"
#include "ui/Controls.h"

#include <QDialog>
#include <QLabel>

namespace korv {

class TForm_otladka : public QDialog {
    Q_OBJECT
public:
    // Every way out of the window (close box, Esc, done) passes here.
    void done(int r) override;
    explicit TForm_otladka(AppCore& core);

    // The panel's lines, loops and toggles.
    LineDebug Debug;
    // Stop flag of the test loops.
    bool& DebugStop = Debug.DebugStop;

    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton9Click();
    void SpeedButton10Click();
    void DataClick();
    void ZadClick();
    void ZaverchClick();
    void SpeedButton7Click();
    void SpeedButton6Click();
    void SpeedButton4Click();
    void SpeedButton5Click();

    ui::SpeedButton* SpeedButton1;
    ui::SpeedButton* SpeedButton2;
    ui::SpeedButton* SpeedButton3;
    ui::SpeedButton* SpeedButton9;
    ui::SpeedButton* SpeedButton10 = nullptr; // modupd4620 only
    ui::SpeedButton* Data;
    ui::SpeedButton* Zad;
    ui::SpeedButton* Zaverch;
    ui::SpeedButton* SpeedButton8;
    ui::SpeedButton* SpeedButton7;
    ui::SpeedButton* SpeedButton4;
    ui::SpeedButton* SpeedButton5;
    QLabel* Label1;

private:
    AppCore& core_;
    ui::ButtonGroups groups_;
};

} // namespace korv
