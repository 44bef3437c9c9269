/*
 * Builds the three business pages, gives each to the console under its slot, and connects them to
 * the console and to each other. When the project hall asks for own channels, the console's tab
 * widget switches to the channel page if that widget is found by name, and the own-channel load
 * starts. The console's API-link request opens the link page. Three menu items, found by object
 * name, each post a form to the platform and show its reply text, keeping no local state. Two of
 * them share one path and differ only in the extra field the cancelling one sends.
 */
#include "merchant/business/BusinessPages.h"

#include "session/SessionState.h"
#include "merchant/business/ApiLinksPage.h"
#include "merchant/business/ChannelManagementPage.h"
#include "merchant/business/ProjectHallPage.h"
#include "merchant/console/MerchantConsole.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "platform/PlatformAnswer.h"
#include "ui/Prompts.h"
#include "ui/paged/GuardedAction.h"

#include <QAction>
#include <QTabWidget>

namespace vq {

namespace {

// An account-wide option of the merchant: the platform switches it and says so.
void wireOption(
    MerchantConsole &console, const AppContext &context, const QString &item, const QString &path, bool off)
{
    QAction *action = console.findChild<QAction *>(item);
    // An item not found under that object name is left unwired, with no message.
    if (!action)
        return;
    // A hidden item cannot be enabled, so its requests are guarded by a stand-in that is.
    QAction *guard = action->isVisible() ? action : new QAction(action);
    // The connection's context object is the console, so it ends when the console does; the
    // lambda's reference to the console relies on that.
    QObject::connect(action, &QAction::triggered, &console, [&console, context, guard, path, off] {
        const ApiClient api = sessionApi();
        FormBody body = api.withToken();
        // Only the cancelling item adds this field; its value is sent as it stands.
        if (off)
            body.addEncoded(QStringLiteral("del"), QStringLiteral("341341"));
        body.addEncoded(QStringLiteral("sign"), api.sign());
        runGuarded(
            guard, &console,
            [api, path, body](
                std::stop_token stop) { return postForAnswer(api, path, body, std::move(stop)); },
            [&console, context](
                const PlatformAnswer &reply) { showReplyText(*context.prompts, &console, reply.message); });
    });
}

} // namespace

void attachBusinessPages(MerchantConsole &console, const AppContext &context)
{
    auto *hall = new ProjectHallPage(context);
    auto *channels = new ChannelManagementPage(context);
    // The link page reads numbers from the pipeline's upload table, passed as a pointer.
    auto *links = new ApiLinksPage(context, &console.pipeline().uploadTable());
    console.setPage(MerchantConsole::Projects, hall);
    console.setPage(MerchantConsole::Dedicated, channels);
    console.setPage(MerchantConsole::ApiLinks, links);

    QObject::connect(hall, &ProjectHallPage::ownChannelsRequested, channels, [&console, channels] {
        if (auto *pages = console.findChild<QTabWidget *>(QStringLiteral("选择夹1")))
            pages->setCurrentWidget(channels);
        // Runs even when the tab widget is not found, so the own-channel list still loads wherever
        // the page sits.
        channels->loadOwnChannels();
    });
    QObject::connect(&console, &MerchantConsole::apiLinksRequested, links, &ApiLinksPage::open);

    wireOption(console, context, QStringLiteral("我只做专属"), QStringLiteral("/api/sh/sh_zs_zhizuo"), false);
    wireOption(
        console, context, QStringLiteral("取消只做专属"), QStringLiteral("/api/sh/sh_zs_zhizuo"), true);
    wireOption(console, context, QStringLiteral("开启/关闭发短信"),
        QStringLiteral("/api/sh/shanghu_faduanxin_qx"), false);
}

} // namespace vq
