#pragma once

#include <QList>
#include <QString>
#include <stop_token>

namespace vq {

// One device (SIM slot) of a modem pool as its program reports it.
struct DeviceEntry
{
    QString port;
    QString phone; // empty when the slot has no number

    friend bool operator==(const DeviceEntry &, const DeviceEntry &) = default;
};

struct DeviceReading
{
    int count = 0; // devices the program knows, with or without a number
    QList<DeviceEntry> entries; // in the order the bridge defines
};

// Where a bridge's numbers come from. read() runs on the number sync thread.
class DeviceSource
{
public:
    virtual ~DeviceSource() = default;
    virtual DeviceReading read(std::stop_token stop) = 0;
};

} // namespace vq
