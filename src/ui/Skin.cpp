/*
 * Builds Qt style sheets for numbered skins and applies them to windows. Any number is clamped
 * into -1 to 9 before use. -1 gives the empty sheet, which leaves the system look. kDark selects
 * the dark sheet in one of two base colours. Every other number fills its accent into the shared
 * light sheet.
 */
#include "ui/Skin.h"

#include <QWidget>

#include <algorithm>
#include <array>

namespace vq::Skin {

namespace {

// Accent colours of the light skins 0-9 (8 is dark and has its own sheet).
constexpr std::array<const char *, 10> kAccent = {"#3b6ea8", "#2f7d6d", "#7a5aa6", "#a8623b", "#3b8fa8",
                                                  "#5a7a3b", "#a83b5e", "#2d6cdf", "#3a3a3a", "#2f6fb3"};

// Every "%1" in the sheet is the accent, and one arg() call replaces all of them, for example
// "#2f6fb3" for skin 9.
QString lightSheet(const QString &accent)
{
    return QStringLiteral(
               "QWidget { font-family: 'Noto Sans CJK SC', 'WenQuanYi Micro Hei', sans-serif; font-size: 9pt; }"
               "QMainWindow, QDialog { background: #f4f6f9; }"
               "QLineEdit, QComboBox, QSpinBox, QPlainTextEdit, QTextEdit {"
               "  background: #ffffff; color: #26272d; border: 1px solid #c9ced6; border-radius: 3px; padding: 2px 4px; }"
               "QLineEdit:focus, QComboBox:focus { border-color: %1; }"
               "QPushButton { background: %1; color: #ffffff; border: none; border-radius: 3px; padding: 4px 14px; }"
               "QPushButton:hover { background: %1; border: 1px solid #ffffff55; }"
               "QPushButton:disabled { background: #aab1bc; color: #eef0f3; }"
               "QProgressBar { border: 1px solid #c9ced6; border-radius: 3px; background: #ffffff; text-align: center; height: 12px; }"
               "QProgressBar::chunk { background: %1; }"
               "QTabWidget::pane { border: 1px solid #d5d9e0; background: #ffffff; }"
               "QTabBar::tab { background: #e8ebf0; color: #26272d; padding: 5px 12px; border: 1px solid #d5d9e0; border-bottom: none; }"
               "QTabBar::tab:selected { background: #ffffff; color: %1; }"
               "QHeaderView::section { background: #eef1f5; color: #26272d; border: none; border-right: 1px solid #d5d9e0; padding: 3px; }"
               "QTableView, QTreeView, QListView { background: #ffffff; color: #26272d; gridline-color: #e3e6eb; selection-background-color: %1; }"
               "QGroupBox { border: 1px solid #d5d9e0; border-radius: 4px; margin-top: 10px; }"
               "QGroupBox::title { subcontrol-origin: margin; left: 8px; color: #50545c; }"
               "QStatusBar { background: #eef1f5; color: #26272d; }"
               "QMenuBar { background: #f4f6f9; } QMenuBar::item:selected { background: %1; color: #ffffff; }"
               "QLabel[link=\"true\"] { color: %1; }")
        .arg(accent);
}

// The dark sheet has a fixed accent. Only the base background of windows, dialogs and scroll area
// viewports depends on `variant`.
QString darkSheet(bool variant)
{
    const QString base = variant ? QStringLiteral("#1b1d22") : QStringLiteral("#202226");
    return QStringLiteral(
               "QWidget { font-family: 'Noto Sans CJK SC', 'WenQuanYi Micro Hei', sans-serif; font-size: 9pt; color: #e4e6ea; }"
               "QMainWindow, QDialog, QWidget#qt_scrollarea_viewport { background: %1; }"
               "QLineEdit, QComboBox, QSpinBox, QPlainTextEdit, QTextEdit {"
               "  background: rgb(21,21,23); color: #e4e6ea; border: 1px solid #3a3d44; border-radius: 3px; padding: 2px 4px; }"
               "QPushButton { background: #3d6fb6; color: #ffffff; border: none; border-radius: 3px; padding: 4px 14px; }"
               "QPushButton:disabled { background: #3a3d44; color: #8a8f98; }"
               "QProgressBar { border: 1px solid #3a3d44; border-radius: 3px; background: rgb(21,21,23); text-align: center; }"
               "QProgressBar::chunk { background: #3d6fb6; }"
               "QTabWidget::pane { border: 1px solid #3a3d44; }"
               "QTabBar::tab { background: #2a2c31; padding: 5px 12px; } QTabBar::tab:selected { background: #34373d; }"
               "QStatusBar, QMenuBar { background: #2a2c31; }")
        .arg(base);
}

} // namespace

// Out-of-range numbers stick to the nearest end: 12 gives 9, and -5 gives -1, the system look.
int clamp(int number)
{
    return std::clamp(number, -1, 9);
}

QString styleSheet(int number, bool darkVariant)
{
    // The clamp is needed first because kAccent is indexed directly below, and 10 or more would
    // read past its end.
    number = clamp(number);
    // An empty sheet passed to setStyleSheet removes any earlier skin from the window.
    if (number < 0)
        return {};
    // This is checked before the accent lookup, so skin 8 always gets the dark sheet and never a
    // light one.
    if (number == kDark)
        return darkSheet(darkVariant);
    return lightSheet(QLatin1String(kAccent[size_t(number)]));
}

void apply(QWidget *window, int number, bool darkVariant)
{
    // A null window is ignored.
    if (window)
        window->setStyleSheet(styleSheet(number, darkVariant));
}

// The dark colour is the same rgb(21,21,23) that the dark sheet gives edit boxes. All other
// numbers, clamped ones included (20 becomes 9), give white.
QColor loginEditBackground(int number)
{
    return clamp(number) == kDark ? QColor(21, 21, 23) : QColor(Qt::white);
}

} // namespace vq::Skin
