#pragma once

#include <QByteArray>

namespace vq::sim {

// Called on the emulator's connection thread for every request to a platform path, right
// after it is journaled: a benchmark times arrivals with it instead of polling the journal.
// Process-wide; keep it short. nullptr removes it.
using ReceiptObserver = void (*)(void *context, const QByteArray &path);
void setReceiptObserver(ReceiptObserver observer, void *context);

} // namespace vq::sim
