/*
 * Builds the frameless, fixed-size window whose TickCount reads through the given TickSource.
 */
#include "ui/SresTim.h"

namespace korv {

TRes_timer::TRes_timer(TickSource& ticks) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), ticks_(ticks)
{
    setObjectName(QStringLiteral("Res_timer"));
    setWindowTitle(QStringLiteral("Res_timer"));
    setFixedSize(104, 28);
}

} // namespace korv
