#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace vq {

// Window skins, numbered -1 and 0 to 9: -1 keeps the system look, 8 is the dark skin (in a
// plain and an alternate variant), the others share one calm light theme with their own
// accent. The login window uses 7, the consoles and the config centre 9.
namespace Skin {

inline constexpr int kLogin = 7;
inline constexpr int kConsole = 9;
inline constexpr int kDark = 8;

int clamp(int number);
QString styleSheet(int number, bool darkVariant = false);
void apply(QWidget *window, int number, bool darkVariant = false);

// Background of the login window's edit boxes under a skin.
QColor loginEditBackground(int number);

// Fixed colours of lists and search boxes.
inline QColor listText() { return QColor(38, 39, 45); }

} // namespace Skin

} // namespace vq
