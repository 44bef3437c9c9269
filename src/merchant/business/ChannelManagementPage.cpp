/*
 * Builds the dedicated-channel tab: a search box, search and own-channel buttons, a paged list fed
 * by the session's paged loader, and a row menu whose actions post channel changes for the
 * selected row. One loader serves two listings, told apart by m_ownList. One is a search by the
 * typed name; the other lists all own channels, with the filter sent as "全部" and the invitation
 * cell left empty. Before each load, the page guard installs the matching row reader and refuses a
 * plain search while the box still shows its placeholder. Row actions read the docking code of the
 * selected row, return early when it is empty, and post through runGuarded with the triggering
 * action as guard. Access-person windows are kept per docking code, so each channel has at most
 * one.
 */
#include "merchant/business/ChannelManagementPage.h"

#include "merchant/business/AccessPersonsWindow.h"
#include "merchant/business/BusinessText.h"
#include "platform/JsonDoc.h"
#include "platform/PlatformAnswer.h"
#include "platform/UrlEncoding.h"
#include "platform/paged/PagedLoader.h"
#include "session/SessionPagedLoader.h"
#include "session/SessionState.h"
#include "ui/NamedControls.h"
#include "ui/PlaceholderToggle.h"
#include "ui/Prompts.h"
#include "ui/paged/GuardedAction.h"
#include "ui/paged/PagedListView.h"
#include "ui/paged/PagedPageBuilder.h"

#include <QAction>
#include <QMenu>

namespace vq {

namespace {

// Column headers also serve as the keys that selectedText reads cells by, so renaming a header
// here changes which cell the row actions read.
const QString kCodeHeader = QStringLiteral("对接码");
const QString kPublicHeader = QStringLiteral("公开");
const QString kInviteHeader = QStringLiteral("邀请");
const QString kListPath = QStringLiteral("/api/sh/vqzslb");

// The texts are made by channelRow() (several fields per cell); the suffixes name the main one.
PagedColumns channelColumns()
{
    // The invitation column has width 0, yet toggleInvitations still reads its text through the
    // header.
    return {
        {QStringLiteral("序号"), 50, {}, {}},
        {QStringLiteral("对接项目"), 200, QStringLiteral("]['zs_name']"), {}},
        {QStringLiteral("价格"), 70, QStringLiteral("]['ks_jiage']"), {}},
        {kPublicHeader, 70, QStringLiteral("]['zs_gongkai']"), {}},
        {kCodeHeader, 190, QStringLiteral("]['zs_duijiema']"), {}},
        {QStringLiteral("供卡数量"), 160, QStringLiteral("]['zs_shuliang']"), {}},
        {kInviteHeader, 0, QStringLiteral("]['zs_yq']"), {}},
    };
}

// A channel row: several fields make one cell, and the hidden invitation state is left empty
// in the own-channel list.
PagedRowReader channelRow(bool ownList)
{
    return [ownList](const JsonDoc &doc, const QString &element) {
        const auto field = [&](const char *name) {
            return doc.textAt(element + QStringLiteral("]['%1']").arg(QLatin1String(name)));
        };
        QString invitation;
        // For example, zs_yq "1" gives 邀请专属 whatever zs_yaoqing holds; otherwise zs_yaoqing "1"
        // gives 邀请开 and any other value gives 邀请关.
        if (!ownList) {
            if (field("zs_yq") == QLatin1String("1"))
                invitation = QStringLiteral("邀请专属");
            else
                invitation = field("zs_yaoqing") == QLatin1String("1") ? QStringLiteral("邀请开")
                                                                       : QStringLiteral("邀请关");
        }
        // Six texts for seven columns, with none for the leading 序号 column; the stock cell joins
        // the two counts, e.g. 总数:10可用:4.
        return QStringList{field("zs_name"), field("ks_jiage"),
            field("zs_gongkai") == QLatin1String("1") ? QStringLiteral("公开") : QStringLiteral("不公开"),
            field("zs_duijiema"),
            QStringLiteral("总数:") + field("zs_shuliang") + QStringLiteral("可用:") + field("zs_sshuliang"),
            invitation};
    };
}

} // namespace

ChannelManagementPage::ChannelManagementPage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("专属列表"));
    createLayout();
    connectLayout();
}

void ChannelManagementPage::createLayout()
{
    PagedPageBuilder build(this);
    m_search = build.addSearchBox(QStringLiteral("专属项目列表搜索"), kSearchPlaceholder);
    m_searchButton = build.addButton(QStringLiteral("专属商户项目列表搜索按钮"), QStringLiteral("搜索专属"));
    m_ownButton
        = build.addButton(QStringLiteral("专属商户项目列表搜索按钮1"), QStringLiteral("显示我创建的专属"));

    auto *model = new PagedModel(channelColumns(), this);
    m_loader = sessionPagedLoader(model, this);
    // The channel list counts as answered only when "code" is the number 0.
    m_loader->setCodeRule(ReplyCodeRule::NumberZeroOnly);
    // The request is built when a page is asked for, so it reads the search box and m_ownList as
    // they are at that moment.
    m_loader->setPageRequest([this](int page) {
        QString filter = m_search->text();
        // An own-channel load with the box still on its placeholder sends "全部" in place of the
        // placeholder text.
        if (m_ownList && filter == kSearchPlaceholder)
            filter = QStringLiteral("全部");
        const ApiClient api = sessionApi();
        FormBody body = api.withToken();
        // The filter goes through urlEncodeAlnum before addEncoded, while page and limit are added
        // as plain values.
        body.addEncoded(QStringLiteral("s"), urlEncodeAlnum(filter))
            .addEncoded(QStringLiteral("sign"), api.sign())
            .add(QStringLiteral("page"), QString::number(page))
            .add(QStringLiteral("limit"), SessionState::current().pageSize);
        return PagedRequest{kListPath, body};
    });
    m_view = build.addList(m_loader,
        {QStringLiteral("专属商户总项目列表"), QStringLiteral("专属列表上一页"),
            QStringLiteral("专属明细页数"), QStringLiteral("专属列表下一页")},
        m_context.prompts);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("专属管理列表"));
    m_copyAction = m_menu->addAction(QStringLiteral("复制对接码"));
    m_refreshAction = m_menu->addAction(QStringLiteral("刷新专属"));
    m_deleteAction = m_menu->addAction(QStringLiteral("删除专属"));
    m_publicAction = m_menu->addAction(QStringLiteral("设置公开/关闭专属"));
    m_accessAction = m_menu->addAction(QStringLiteral("查看接入人"));
    m_priceAction = m_menu->addAction(QStringLiteral("修改当前专属价格"));
    // Kept with their actions but not offered in the menu (a hidden action could not run).
    m_inviteAction = new QAction(QStringLiteral("开启/关闭邀请"), m_menu);
    m_keyAction = new QAction(QStringLiteral("生成私人加入秘钥(此功能没用没有更新php版)"), m_menu);
    // findChildren also reaches the two actions kept out of the menu, so every action, shown or
    // not, gets its text as its object name.
    for (QAction *action : m_menu->findChildren<QAction *>())
        action->setObjectName(action->text());
    // "刷新专属" needs no row; the row items do nothing without one.
    m_view->setListMenu(m_menu);
    build.layOut(6);

    PlaceholderToggle::attach(m_search, kSearchPlaceholder);
}

void ChannelManagementPage::connectLayout()
{
    connect(m_searchButton, &QPushButton::clicked, this, [this] { search(1); });
    connect(m_ownButton, &QPushButton::clicked, this, &ChannelManagementPage::loadOwnChannels);
    connect(m_copyAction, &QAction::triggered, this, &ChannelManagementPage::copyDockingCode);
    connect(m_refreshAction, &QAction::triggered, this, &ChannelManagementPage::refresh);
    connect(m_deleteAction, &QAction::triggered, this, &ChannelManagementPage::deleteChannel);
    connect(m_publicAction, &QAction::triggered, this, &ChannelManagementPage::togglePublic);
    connect(m_accessAction, &QAction::triggered, this, &ChannelManagementPage::showAccessPersons);
    connect(m_inviteAction, &QAction::triggered, this, &ChannelManagementPage::toggleInvitations);
    connect(m_keyAction, &QAction::triggered, this, &ChannelManagementPage::makePrivateKey);
    connect(m_priceAction, &QAction::triggered, this, &ChannelManagementPage::changePrice);

    // The reader is set from m_ownList before the check, so each load reads cells in the layout of
    // its own listing. An own-channel load passes even with the placeholder, since the request
    // turns it into 全部.
    m_loader->setPageGuard([this](int) {
        m_loader->setRowReader(channelRow(m_ownList));
        if (!m_ownList && m_search->text() == kSearchPlaceholder) {
            m_loader->model()->clear();
            balloon(QStringLiteral("请输入搜索的名称或者ID"));
            return false;
        }
        return true;
    });
    // Any refused load is reported as 没有数据, whatever message the result carried.
    connect(m_loader, &PagedLoader::refused, this, [this] { message(QStringLiteral("没有数据")); });
}

void ChannelManagementPage::message(const QString &text)
{
    showReplyText(*m_context.prompts, this, text);
}

void ChannelManagementPage::balloon(const QString &text)
{
    m_context.prompts->balloonTip(this, text);
}

void ChannelManagementPage::search(int page)
{
    m_ownList = false;
    m_loader->loadPage(page);
    // Paging steps after this run the search as well.
}

void ChannelManagementPage::loadOwnChannels()
{
    // m_ownList is true only while loadPage runs, so only what that call reads sees the own
    // listing; a later paging step reads false and runs as a search.
    m_ownList = true;
    m_loader->loadPage(1);
    m_ownList = false;
}

void ChannelManagementPage::refresh()
{
    // Putting the placeholder back makes the guard refuse the search that follows (not own list,
    // placeholder text), so a refresh clears the list and shows a balloon asking for a name.
    m_search->setText(kSearchPlaceholder);
    search(1);
}

AccessPersonsWindow *ChannelManagementPage::accessPersonsWindow(const QString &dockingCode) const
{
    // QPointer entries become null once their window is destroyed, so a destroyed window gives
    // null here even though its key stays in the map.
    return m_accessWindows.value(dockingCode);
}

void ChannelManagementPage::postRowAction(QAction *trigger, const QString &path,
    const QList<QPair<QString, QString>> &before, const QList<QPair<QString, QString>> &after)
{
    const ApiClient api = sessionApi();
    FormBody body = api.withToken();
    // The before pairs go in with add ahead of the sign, and the after pairs go in with addEncoded
    // behind it; toggleInvitations passes its remark that way, encoded beforehand.
    for (const auto &[name, value] : before)
        body.add(name, value);
    body.addEncoded(QStringLiteral("sign"), api.sign());
    for (const auto &[name, value] : after)
        body.addEncoded(name, value);
    runGuarded(
        trigger, this,
        [api, path, body](std::stop_token stop) { return postForAnswer(api, path, body, std::move(stop)); },
        [this](const PlatformAnswer &reply) { message(reply.message); });
}

void ChannelManagementPage::copyDockingCode()
{
    // Copies only with a row selected; a selectedRow below zero means none.
    if (m_view->selectedRow() < 0)
        return;
    m_context.prompts->setClipboardText(m_view->selectedText(kCodeHeader));
}

void ChannelManagementPage::deleteChannel()
{
    const QString code = m_view->selectedText(kCodeHeader);
    if (code.isEmpty())
        return;
    postRowAction(
        m_deleteAction, QStringLiteral("/api/sh/zhuanshu_ssc"), {{QStringLiteral("duijiema"), code}});
}

void ChannelManagementPage::togglePublic()
{
    const QString code = m_view->selectedText(kCodeHeader);
    if (code.isEmpty())
        return;
    // The request asks for the opposite of what the row shows: a 公开 row sends gongkai 0, and any
    // other text sends 1.
    const bool isPublic = m_view->selectedText(kPublicHeader) == QStringLiteral("公开");
    postRowAction(m_publicAction, QStringLiteral("/api/sh/zhuanshu_gksz"),
        {{QStringLiteral("duijiema"), code},
            {QStringLiteral("gongkai"), isPublic ? QStringLiteral("0") : QStringLiteral("1")}});
}

void ChannelManagementPage::changePrice()
{
    const QString code = m_view->selectedText(kCodeHeader);
    if (code.isEmpty())
        return;
    const Prompts::Input input = m_context.prompts->inputText(
        this, QStringLiteral("请输入新的价格"), QStringLiteral("请输入新的价格"), false);
    // Cancel ends here: an empty price would wipe the channel's price.
    if (!input.accepted)
        return;
    // For example, " 0.855 " becomes "0.86" and "1.50" becomes "1.5"; text such as "abc" or "-1"
    // stops here with a hint.
    const std::optional<QString> price = roundPriceText(input.text);
    if (!price) {
        message(QStringLiteral("价格必须是数字，例如 0.85"));
        return;
    }
    postRowAction(m_priceAction, QStringLiteral("/api/sh/API_zsjgxg"),
        {{QStringLiteral("duijiema"), code}, {QStringLiteral("jg"), *price}});
}

void ChannelManagementPage::toggleInvitations()
{
    const QString code = m_view->selectedText(kCodeHeader);
    if (code.isEmpty())
        return;
    // Switching off needs no prompt: any state other than 邀请关 sends zt 0 with an empty remark.
    // Only 邀请关 asks for a remark and sends 1, and cancelling that prompt sends nothing.
    QString open = QStringLiteral("0");
    QString remark;
    if (m_view->selectedText(kInviteHeader) == QStringLiteral("邀请关")) {
        const Prompts::Input input = m_context.prompts->inputText(
            this, QStringLiteral("可以使备注可以是注意事项"), QStringLiteral("请输入留给介绍人的话"), false);
        if (!input.accepted)
            return;
        open = QStringLiteral("1");
        remark = input.text;
    }
    postRowAction(m_inviteAction, QStringLiteral("/api/sh/YQ_kg"),
        {{QStringLiteral("duijiema"), code}, {QStringLiteral("zt"), open}},
        {{QStringLiteral("bz"), urlEncodeUtf8(remark, true)}});
}

void ChannelManagementPage::showAccessPersons()
{
    const QString code = m_view->selectedText(kCodeHeader);
    if (code.isEmpty())
        return;
    // One window per channel: asking again brings it up with the users as they are now.
    if (AccessPersonsWindow *open = m_accessWindows.value(code)) {
        open->refresh();
        open->raise();
        open->activateWindow();
        return;
    }
    // The window is parented to the top-level window rather than this page, and is recorded under
    // its docking code before it shows.
    auto *persons = new AccessPersonsWindow(m_context, code, window());
    m_accessWindows.insert(code, persons);
    persons->show();
}

void ChannelManagementPage::makePrivateKey()
{
    const QString code = m_view->selectedText(kCodeHeader);
    if (code.isEmpty())
        return;
    const ApiClient api = sessionApi();
    FormBody body = api.withToken();
    // The id field is the part of the code before its first dash (e.g. 12 for 12-ab) and is empty
    // when the code has no such part.
    body.add(QStringLiteral("duijiema"), code)
        .add(QStringLiteral("id"), dockingCodePrefix(code))
        .addEncoded(QStringLiteral("sign"), api.sign());
    // Carries the key beside the answer, because both are read from the same reply document.
    struct KeyReply
    {
        PlatformAnswer answer;
        QString key;
    };
    runGuarded(
        m_keyAction, this,
        [api, body](std::stop_token stop) {
            const JsonDoc doc = api.postDoc(QStringLiteral("/api/sh/key_siren_yq"), body, std::move(stop));
            return KeyReply{PlatformAnswer::of(doc), doc.textAt(QStringLiteral("key"))};
        },
        [this](const KeyReply &reply) {
            message(reply.answer.message);
            // The key reaches the clipboard only on success; the message is shown either way.
            if (reply.answer.succeeded)
                m_context.prompts->setClipboardText(reply.key);
        });
}

} // namespace vq
