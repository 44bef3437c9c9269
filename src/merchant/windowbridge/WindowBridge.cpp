/*
 * Connects the three window-reading programs to the host. start() finds the program's list, sizes
 * the upload table from its row count, starts the number sync and, after a pause, runs an SMS
 * poller on a host worker. A variant with an inbox is polled from the database connection that
 * inboxOf picks, the same one openDatabase opens. A variant without one is polled from the
 * receive-record files of the rows the device source read last. When the list cannot be read,
 * start closes that connection again and logs failureLine.
 */
#include "merchant/windowbridge/WindowBridge.h"

#include "merchant/access/AccessDb.h"
#include "merchant/bridge/BridgeState.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/windowbridge/InboxPoller.h"
#include "merchant/windowbridge/RecordFilePoller.h"
#include "merchant/windowbridge/WindowDeviceSource.h"
#include "merchant/windowbridge/WindowVariant.h"
#include "platform/Clock.h"

#include <QTime>

namespace vq {

WindowBridge::WindowBridge(std::shared_ptr<ForeignListView> lists)
    : m_lists(std::move(lists))
    , m_coolCardInbox(std::make_shared<DbConnection>())
    , m_powerMmsInbox(std::make_shared<DbConnection>())
{ }

WindowBridge::~WindowBridge() = default;

bool WindowBridge::supports(ModemProgram program) const
{
    // Both a list reader and a variant are needed: programs for which windowVariant answers null
    // are never supported.
    return m_lists && windowVariant(program);
}

std::shared_ptr<DbConnection> WindowBridge::inboxOf(ModemProgram program) const
{
    // PowerMms alone has its own connection; every other program maps to the CoolCard one.
    // DingDing maps there too, but openDatabase returns before using it because that variant has
    // no inbox.
    return program == ModemProgram::PowerMms ? m_powerMmsInbox : m_coolCardInbox;
}

QString WindowBridge::openDatabase(ModemProgram program, ProgramLocator &locator, std::stop_token stop)
{
    const WindowVariant *variant = windowVariant(program);
    // Programs with no variant or no inbox answer "1" without touching any connection.
    if (!variant || !variant->inbox)
        return QStringLiteral("1");
    return openInboxDatabase(*variant, locator, *inboxOf(program), std::move(stop));
}

QString WindowBridge::failureLine(const WindowVariant &variant)
{
    const QString tail = QStringLiteral("初始化失败,上传失败。[") + variant.name + QLatin1Char(']');
    // Only PowerMms lines carry the time, unpadded: at 09:05:03 the line reads "9时5分3秒-
    // 初始化失败,上传失败。[嘻唰唰]".
    if (variant.program != ModemProgram::PowerMms)
        return QStringLiteral("  ") + tail;
    const QTime now = QTime::currentTime();
    return QStringLiteral("%1时%2分%3秒- ").arg(now.hour()).arg(now.minute()).arg(now.second()) + tail;
}

void WindowBridge::start(ModemProgram program, BridgeHost &host, std::stop_token stop)
{
    const WindowVariant *variant = windowVariant(program);
    if (!variant)
        return;
    auto source = std::make_shared<WindowDeviceSource>(m_lists, *variant, &host.programLocator());
    // open fails when no list is found or it has no rows. The inbox that openDatabase opened is
    // closed here, so it does not stay open with no poller to read it.
    if (!source->open(stop)) {
        if (variant->inbox)
            inboxOf(program)->close();
        host.log().append(failureLine(*variant));
        return;
    }
    // A stop during either pause ends start before the number sync or the poller is started. Only
    // DingDing has a fill pause (2000 ms).
    if (variant->fillPauseMs > 0 && !Clock::instance().sleepFor(variant->fillPauseMs, stop))
        return;
    // The count taken by open sizes the upload table before the number sync starts reading rows
    // into it.
    const int count = source->count();
    BridgeState::setDeviceCount(QString::number(count));
    host.prepareUploadTable(count);
    host.startNumberSync(source);
    if (!Clock::instance().sleepFor(variant->pollerPauseMs, stop))
        return;

    if (variant->inbox) {
        host.startWorker([rows = makeInboxRows(inboxOf(program)), variant, &host](
                             std::stop_token pollStop) { InboxPoller(rows, *variant, host).run(pollStop); });
    } else {
        // The lambda owns a reference to the source, which keeps it alive for the poller. Each
        // cycle asks it for lastRows, so the poller follows the rows of the latest complete read;
        // the folder is fixed when start runs.
        host.startWorker([source, folder = BridgeState::programFolder(), &host](std::stop_token pollStop) {
            RecordFilePoller(
                folder, [source] { return source->lastRows(); }, host)
                .run(pollStop);
        });
    }
}

} // namespace vq
