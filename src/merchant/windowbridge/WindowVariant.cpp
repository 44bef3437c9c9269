/*
 * Holds the fixed reading settings of the three window programs as function-local statics and
 * hands out pointers to them, so a caller may keep a pointer for the life of the process. Each
 * variant gives the window titles to try, each with an optional window class, the child path to
 * the list, the port and phone columns, its pauses, whether SMS come from an inbox, and how the
 * poller ends.
 */
#include "merchant/windowbridge/WindowVariant.h"

namespace vq {

const WindowVariant *windowVariant(ModemProgram program)
{
    // The window class of CoolCard's second and third title entries; the first entry has none.
    static const QString vbForm = QStringLiteral("ThunderRT6FormDC");
    static const WindowVariant coolCard{
        .program = ModemProgram::CoolCard,
        .name = QStringLiteral("酷卡"),
        .exe = QStringLiteral("CoolCard.exe"),
        .list = {.titles = {{QStringLiteral("酷卡"), {}}, {QStringLiteral("酷卡"), vbForm},
                     {QStringLiteral("酷卡 99"), vbForm}},
            .childPath = {4, 1}},
        .portColumn = 0,
        .phoneColumn = 3,
        .rowPauseMs = 0,
        .fillPauseMs = 0,
        .pollerPauseMs = 3000,
        .inbox = true,
        .stopLine = QStringLiteral("未检测到号码已停止工作"),
        .clearsNumbersGone = false,
    };
    // DingDing is the only variant read from receive-record files. It also pauses 500 ms after
    // each row and 2000 ms before the upload table is filled.
    static const WindowVariant dingDing{
        .program = ModemProgram::DingDing,
        .name = QStringLiteral("叮叮摩卡"),
        .exe = QStringLiteral("叮叮摩卡.exe"),
        .list = {.titles
            = {{QStringLiteral("叮叮摩卡(短信语音彩信WAP4合1)"), {}}, {QStringLiteral("叮叮摩卡4G版"), {}},
                {QStringLiteral("叮叮摩卡3G版"), {}}, {QStringLiteral("叮叮摩卡4G"), {}},
                {QStringLiteral("叮叮摩卡接口"), {}}, {QStringLiteral("叮叮摩卡"), {}}},
            .childPath = {7, 1, 1, 1, 1, 1, 1}},
        .portColumn = 0,
        .phoneColumn = 10,
        .rowPauseMs = 500,
        .fillPauseMs = 2000,
        .pollerPauseMs = 3000,
        .inbox = false,
        .stopLine = QStringLiteral("未检测到号码已停止工作"),
        .clearsNumbersGone = true,
    };
    // PowerMms differs from CoolCard in its stop line's wording and in clearing the numbers-gone
    // flag.
    static const WindowVariant powerMms{
        .program = ModemProgram::PowerMms,
        .name = QStringLiteral("嘻唰唰"),
        .exe = QStringLiteral("PowerMMS.exe"),
        .list = {.titles = {{QStringLiteral("嘻唰唰"), {}}}, .childPath = {4, 1}},
        .portColumn = 0,
        .phoneColumn = 3,
        .rowPauseMs = 0,
        .fillPauseMs = 0,
        .pollerPauseMs = 3000,
        .inbox = true,
        .stopLine = QStringLiteral("没有检测到号码,已停止工作"),
        .clearsNumbersGone = true,
    };
    switch (program) {
    case ModemProgram::CoolCard:
        return &coolCard;
    case ModemProgram::DingDing:
        return &dingDing;
    case ModemProgram::PowerMms:
        return &powerMms;
    // Any other program gets null, which supports() and start() treat as not read from a window.
    default:
        return nullptr;
    }
}

} // namespace vq
