/*
 * Keeps the merchant's online numbers in step with the platform. Each round reads the device and
 * records its count. It updates the upload table, uploads the non-empty phones with the session's
 * country code, and adopts the returned region as the new code. Then it sleeps a cycle. The
 * session helpers at the top wrap SessionState, so this loop and the balance refresh share one
 * country code and balance.
 */
#include "merchant/pipeline/NumberSync.h"

#include "session/SessionState.h"
#include "merchant/bridge/BridgeState.h"
#include "platform/Clock.h"

namespace vq {

QString merchantCountryCode()
{
    return SessionState::current().countryCode;
}

void setMerchantCountryCode(const QString &code)
{
    SessionState::setCountryCode(code);
}

void setMerchantSessionBalance(const QString &balance)
{
    SessionState::setBalance(balance);
}

NumberSync::NumberSync(DeviceSource &source, UploadTableWriter table, Upload upload)
    : m_source(source)
    , m_table(std::move(table))
    , m_upload(std::move(upload))
{
    // Without an injected upload, the real request through sessionApi() is used.
    if (!m_upload) {
        m_upload = [](const QString &country, const QString &list, std::stop_token stop) {
            return uploadNumbers(sessionApi(), country, list, std::move(stop));
        };
    }
}

void NumberSync::run(std::stop_token stop)
{
    // Kept across rounds, so after a failed upload the table still shows the last successful time.
    QString lastUploadTime;
    while (!stop.stop_requested()) {
        const DeviceReading reading = m_source.read(stop);
        if (stop.stop_requested())
            return;
        BridgeState::setDeviceCount(QString::number(reading.count));

        QStringList phones;
        // Only the first count entries are read, also bounded by the list's size.
        for (int i = 0; i < reading.count && i < reading.entries.size(); ++i) {
            if (!reading.entries.at(i).phone.isEmpty())
                phones.append(reading.entries.at(i).phone);
        }
        m_table.applyDevices(reading.count, reading.entries);

        // With no phone left, the sync flags it and ends for good rather than retrying.
        if (phones.isEmpty()) {
            BridgeState::setNumbersGone(true);
            return;
        }

        const NumberUploadResult result = m_upload(merchantCountryCode(), numberList(phones), stop);
        if (stop.stop_requested())
            return;
        if (result.succeeded) {
            setMerchantCountryCode(result.region);
            lastUploadTime = result.time;
        }
        // Runs after a failed upload too, with the unchanged country code and the previous time.
        m_table.applyUploadResult(merchantCountryCode(), lastUploadTime);

        if (!Clock::instance().sleepFor(kCycleMs, stop))
            return;
    }
}

} // namespace vq
