#pragma once

#include "merchant/bridge/BridgeHost.h"
#include "platform/os/ForeignListView.h"

namespace vq {

// How one window-reading program is read: its window and list, its columns, its pauses and
// where its SMS come from.
struct WindowVariant
{
    ModemProgram program;
    QString name; // 酷卡, 叮叮摩卡, 嘻唰唰
    QString exe; // "CoolCard.exe"
    ListLocation list;
    int portColumn = 0;
    int phoneColumn = 0;
    qint64 rowPauseMs = 0; // after reading each row
    qint64 fillPauseMs = 0; // before filling the upload table
    qint64 pollerPauseMs = 3000; // before starting the SMS poller
    bool inbox = false; // SMS from its "MMSCRM.mdb"; otherwise from its receive-record files
    QString stopLine; // the SMS poller's line when the numbers are gone
    bool clearsNumbersGone = false; // the poller clears the flag as it stops
};

// The variant of that program, or null for a program that is not read from its window.
const WindowVariant *windowVariant(ModemProgram program);

} // namespace vq
