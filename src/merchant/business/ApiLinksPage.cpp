/*
 * Two tabs over the platform's API links. "生成API" lists each phone of the upload table with
 * whether it already has a link, and sends the ticked phones with a keyword, a mode and an amount
 * to create links. "我的链接" lists existing links, with a phone search, a keyword update for the
 * clicked link, tick helpers by mode, copying and opening. Both lists are read from kListPath:
 * open() gives the candidate loader its own fetch, which turns the list of links into one row per
 * upload-table phone, and then loads it. The constructor loads nothing, so open() must be called
 * before the first tab shows anything. A row must be clicked in the link list before updateKeyword
 * will send.
 */
#include "merchant/business/ApiLinksPage.h"

#include "merchant/business/BusinessText.h"
#include "merchant/business/TickProxyModel.h"
#include "merchant/pipeline/UploadTableModel.h"
#include "platform/PlatformAnswer.h"
#include "platform/UrlEncoding.h"
#include "platform/WebLink.h"
#include "platform/paged/PagedLoader.h"
#include "session/ServerAddress.h"
#include "session/SessionPagedLoader.h"
#include "session/SessionState.h"
#include "ui/LoadingWindow.h"
#include "ui/NamedControls.h"
#include "ui/PlaceholderToggle.h"
#include "ui/Prompts.h"
#include "ui/paged/GuardedAction.h"
#include "ui/paged/PagedListView.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace vq {

namespace {

const QString kListPath = QStringLiteral("/api/sh/API_apilist");
const QString kMonthlyText = QStringLiteral("包月模式");
// The link columns by index, in the order linkColumns lists them; linkText reads cells by these
// numbers, so a column added or moved there must be matched here.
enum LinkColumn {
    IdColumn,
    PhoneColumn,
    TimeColumn,
    ModeColumn,
    ValidityColumn,
    PriceColumn,
    KeywordColumn,
    UrlColumn
};

// The candidate rows come from the fetch set in open(), which gives each row a phone followed by
// its 已生成 or 未生成 state.
PagedColumns candidateColumns()
{
    return {
        {QStringLiteral("序号"), 40, {}, {}},
        {QStringLiteral("手机号"), 120, QStringLiteral("phone"), {}},
        {QStringLiteral("是否生成"), 100, QStringLiteral("made"), {}},
    };
}

PagedColumns linkColumns()
{
    return {
        {QStringLiteral("序号"), 40, QStringLiteral("].id"), {}},
        {QStringLiteral("手机号"), 100, QStringLiteral("].shouji"), {}},
        {QStringLiteral("创建时间"), 100, QStringLiteral("].shijian"), {}},
        {QStringLiteral("扣费模式"), 80, QStringLiteral("].shifoukoufei"),
            [](const QString &mode) {
                // The mode cell shows a label, not the raw value: "0" becomes kMonthlyText, any
                // other value, an empty one included, becomes "扣费模式". The tick-by-mode menu items
                // compare against this label.
                return mode == QLatin1String("0") ? kMonthlyText : QStringLiteral("扣费模式");
            }},
        {QStringLiteral("链接期限"), 80, QStringLiteral("].url_qixian"), {}},
        {QStringLiteral("价格"), 60, QStringLiteral("].jiage"), {}},
        {QStringLiteral("关键字"), 100, QStringLiteral("].guanjianzi"), {}},
        {QStringLiteral("URL"), 150, QStringLiteral("].url"),
            [](const QString &token) -> QString {
                // The cell shows a full address built from the link's token: a token "abc" shows
                // as the server's base URL followed by "/sms?b=abc". openLink and copyLinks read
                // this built text, not the raw token.
                return ServerAddress::baseUrl() + QStringLiteral("/sms?b=") + token;
            }},
    };
}

// The table shows the tick boxes of the proxy; the widths are set again for the new model.
TickProxyModel *attachTicks(PagedListView *view, QObject *parent)
{
    auto *ticks = new TickProxyModel(parent);
    ticks->setSourceModel(view->loader()->model());
    view->table()->setModel(ticks);
    const PagedColumns &columns = view->loader()->model()->columns();
    for (int i = 0; i < columns.size(); ++i)
        view->table()->setColumnWidth(i, columns[i].width);
    return ticks;
}

// Each action's object name is its text, which is what menuItem looks it up by.
QMenu *namedMenu(QWidget *parent, const QString &name, const QStringList &items)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(name);
    for (const QString &item : items)
        menu->addAction(item)->setObjectName(item);
    return menu;
}

QAction *menuItem(QMenu *menu, const QString &text)
{
    // Finds the action by exact text, so the texts given here must match the items passed to
    // namedMenu.
    return menu->findChild<QAction *>(text);
}

} // namespace

ApiLinksPage::ApiLinksPage(const AppContext &context, UploadTableModel *uploadTable, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_uploadTable(uploadTable)
{
    setObjectName(QStringLiteral("API链接"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("选择夹2"));
    m_tabs->setAccessibleName(QStringLiteral("选择夹2"));
    m_tabs->addTab(createGeneratePage(), QStringLiteral("生成API"));
    m_tabs->addTab(createLinksPage(), QStringLiteral("我的链接"));
    // The loading window follows both loaders, which exist only after createGeneratePage and
    // createLinksPage have run, so the tabs have to be made before these calls.
    m_loading = new LoadingWindow(this);
    m_loading->follow(m_candidateLoader);
    m_loading->follow(m_linkLoader);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_tabs);
}

QWidget *ApiLinksPage::createGeneratePage()
{
    auto *page = new QWidget;
    auto *model = new PagedModel(candidateColumns(), this);
    m_candidateLoader = sessionPagedLoader(model, this);
    m_candidateView = new PagedListView(
        m_candidateLoader, {QStringLiteral("超级列表框_API"), {}, {}, {}}, m_context.prompts, page);
    m_candidateView->setScrollToLast(false);
    // The tick proxy goes on after the view is made, since it replaces the model the view's table
    // shows.
    m_candidateTicks = attachTicks(m_candidateView, this);
    m_candidateMenu
        = namedMenu(this, QStringLiteral("API右键"), {QStringLiteral("全选"), QStringLiteral("反选")});
    connect(menuItem(m_candidateMenu, QStringLiteral("全选")), &QAction::triggered, m_candidateTicks,
        &TickProxyModel::tickAll);
    connect(menuItem(m_candidateMenu, QStringLiteral("反选")), &QAction::triggered, m_candidateTicks,
        &TickProxyModel::invertTicks);
    m_candidateView->setListMenu(m_candidateMenu);
    // A link list that failed or was refused is said, as a refused list is on other pages.
    connect(m_candidateLoader, &PagedLoader::refused, this,
        [this](const PagedResult &result) { message(result.message); });

    auto *group = new QGroupBox(
        QStringLiteral("〈 右边选择需要生成的号码，进行生成关键字用 - 分割，包月需要扣费生成"), page);
    group->setObjectName(QStringLiteral("分组框2"));
    m_keyword = new QPlainTextEdit(group);
    m_keyword->setObjectName(QStringLiteral("API生成_关键字"));
    m_keyword->setAccessibleName(QStringLiteral("API生成_关键字"));
    m_monthly = new QRadioButton(QStringLiteral("包月模式(在有效期内取码免费)"), group);
    m_monthly->setObjectName(QStringLiteral("API单选框_包月"));
    m_perUse = new QRadioButton(QStringLiteral("扣费模式(一码一收入)"), group);
    m_perUse->setObjectName(QStringLiteral("API单选框_扣费"));
    // Monthly is the default mode. The two buttons share a parent, so checking one unchecks the
    // other.
    m_monthly->setChecked(true);
    m_amountLabel = namedLabel(group, QStringLiteral("标签3"), QStringLiteral("天数"));
    m_amount = namedEdit(group, QStringLiteral("编辑框2"));
    m_boundLabel = namedLabel(group, QStringLiteral("标签4"), QStringLiteral("绑定用户"));
    m_bound = namedEdit(group, QStringLiteral("编辑框3"));
    m_generateButton = namedButton(group, QStringLiteral("按钮4"), QStringLiteral("生成"));
    // The amount field means days for monthly and price for per-use; generate sends the same text
    // under both amount keys, whatever the mode.
    connect(m_monthly, &QRadioButton::clicked, this, [this] {
        m_amountLabel->setText(QStringLiteral("天数"));
        m_boundLabel->setText(QStringLiteral("绑定用户名"));
    });
    connect(m_perUse, &QRadioButton::clicked, this, [this] {
        m_amountLabel->setText(QStringLiteral("价格"));
        m_boundLabel->setText(QStringLiteral("绑定用户名"));
    });
    connect(m_generateButton, &QPushButton::clicked, this, &ApiLinksPage::generate);

    auto *form = new QGridLayout(group);
    form->addWidget(m_keyword, 0, 0, 1, 2);
    form->addWidget(m_monthly, 1, 0, 1, 2);
    form->addWidget(m_perUse, 2, 0, 1, 2);
    form->addWidget(m_amountLabel, 3, 0);
    form->addWidget(m_amount, 3, 1);
    form->addWidget(m_boundLabel, 4, 0);
    form->addWidget(m_bound, 4, 1);
    form->addWidget(m_generateButton, 5, 0, 1, 2);
    form->setRowStretch(0, 1);

    auto *layout = new QHBoxLayout(page);
    layout->addWidget(group, 1);
    layout->addWidget(m_candidateView, 1);
    return page;
}

QWidget *ApiLinksPage::createLinksPage()
{
    auto *page = new QWidget;
    m_phoneFilter = namedEdit(page, QStringLiteral("我的api搜索"), kPhonePlaceholder);
    m_searchButton = namedButton(page, QStringLiteral("我的API列表搜索号码"), QStringLiteral("搜索API"));
    m_newKeyword = namedEdit(page, QStringLiteral("我的api更新关键字"), QStringLiteral("更新的关键字"));
    m_updateButton = namedButton(page, QStringLiteral("我的API列表更新关键字"), QStringLiteral("更新关键字"));
    // searchLinks treats text equal to kPhonePlaceholder as no filter, so the placeholder shown in
    // the box never reaches the platform.
    PlaceholderToggle::attach(m_phoneFilter, kPhonePlaceholder);

    auto *model = new PagedModel(linkColumns(), this);
    m_linkLoader = sessionPagedLoader(model, this);
    // The reply's "code" is not examined: whatever links it holds are listed; no reply lists
    // nothing, without a message.
    m_linkLoader->setCodeRule(ReplyCodeRule::AnyCode);
    m_linkView = new PagedListView(
        m_linkLoader, {QStringLiteral("超级列表框_我的API"), {}, {}, {}}, m_context.prompts, page);
    m_linkView->setScrollToLast(false);
    m_linkView->addBusyControl(m_searchButton);
    m_linkTicks = attachTicks(m_linkView, this);
    m_linkMenu = namedMenu(this, QStringLiteral("我的API右键"),
        {QStringLiteral("全部选中"), QStringLiteral("全部反选"), QStringLiteral("包月选中"),
            QStringLiteral("扣费选中"), QStringLiteral("复制手机号-链接"),
            QStringLiteral("复制手机号-扣费价格-链接")});
    // A row counts as monthly when its shown mode cell equals kMonthlyText, that is, when the
    // platform sent "0".
    const auto isMonthly = [this](int row) { return linkText(row, ModeColumn) == kMonthlyText; };
    connect(menuItem(m_linkMenu, QStringLiteral("全部选中")), &QAction::triggered, m_linkTicks,
        &TickProxyModel::tickAll);
    connect(menuItem(m_linkMenu, QStringLiteral("全部反选")), &QAction::triggered, m_linkTicks,
        &TickProxyModel::invertTicks);
    connect(menuItem(m_linkMenu, QStringLiteral("包月选中")), &QAction::triggered, this,
        [this, isMonthly] { m_linkTicks->tickWhere(isMonthly); });
    connect(menuItem(m_linkMenu, QStringLiteral("扣费选中")), &QAction::triggered, this,
        [this, isMonthly] { m_linkTicks->tickWhere([&](int row) { return !isMonthly(row); }); });
    connect(menuItem(m_linkMenu, QStringLiteral("复制手机号-链接")), &QAction::triggered, this,
        [this] { copyLinks(false); });
    connect(menuItem(m_linkMenu, QStringLiteral("复制手机号-扣费价格-链接")), &QAction::triggered, this,
        [this] { copyLinks(true); });
    m_linkView->setListMenu(m_linkMenu);
    // A single click picks the link that updateKeyword will change and puts its current keyword
    // into the edit.
    connect(m_linkView->table(), &QTableView::clicked, this,
        [this](const QModelIndex &index) { selectLink(index.row()); });
    // Only a double click on the URL column opens the link; other columns do nothing.
    connect(m_linkView->table(), &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.column() == UrlColumn)
            openLink(index.row());
    });
    connect(m_searchButton, &QPushButton::clicked, this, &ApiLinksPage::searchLinks);
    connect(m_updateButton, &QPushButton::clicked, this, &ApiLinksPage::updateKeyword);

    auto *top = new QHBoxLayout;
    top->addWidget(m_phoneFilter, 1);
    top->addWidget(m_searchButton);
    top->addWidget(m_newKeyword, 1);
    top->addWidget(m_updateButton);
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(m_linkView, 1);
    return page;
}

void ApiLinksPage::message(const QString &text)
{
    showReplyText(*m_context.prompts, this, text);
}

QString ApiLinksPage::linkText(int row, int column) const
{
    PagedModel *model = m_linkLoader->model();
    return model->data(model->index(row, column)).toString();
}

void ApiLinksPage::open()
{
    // Without an upload table the candidate list is empty. The phones are copied into the fetch,
    // so later changes to the table are not seen until open() runs again.
    const QStringList phones = m_uploadTable ? m_uploadTable->phones() : QStringList();
    // The candidates are a snapshot of the upload table; the link list says which of them
    // already have a link. Monthly links are charged, so a list that did not come is not read
    // as "none made": nothing is listed and the failure is shown.
    m_candidateLoader->setFetch([phones](const PagedRequest &request, std::stop_token stop) {
        // The reply is read with one column, each link's phone, only to learn which phones already
        // have a link.
        PagedResult result = readPagedReply(sessionApi().post(request.path, request.body, std::move(stop)),
            {{QStringLiteral("手机号"), 0, QStringLiteral("].shouji"), {}}});
        if (!result.succeeded)
            return result;
        QSet<QString> linked;
        // A set: a phone with several links counts once.
        for (const QStringList &row : std::as_const(result.rows))
            linked.insert(row.value(0));
        result.rows.clear();
        // One row per upload-table phone, in table order. Example: phones A and B with a reply
        // listing only B give the rows A 未生成 and B 已生成. A linked phone that is not in the upload
        // table is not listed.
        for (const QString &phone : phones) {
            const bool made = linked.contains(phone);
            result.rows.append({phone, made ? QStringLiteral("已生成") : QStringLiteral("未生成")});
        }
        // The count is the number of rows built here, not the count the platform sent.
        result.count = result.rows.size();
        return result;
    });
    const ApiClient api = sessionApi();
    FormBody body = api.withToken();
    // The same request as searchLinks with an empty filter.
    body.add(QStringLiteral("iphone"), QString()).addEncoded(QStringLiteral("sign"), api.sign());
    // Switches to the generate tab, so open() always shows the candidates.
    m_tabs->setCurrentIndex(0);
    m_candidateLoader->loadOnce({kListPath, body});
}

void ApiLinksPage::generate()
{
    // The phones come from the ticked rows themselves: the upload table may have been
    // reordered or shortened since the list was made.
    QStringList phones;
    PagedModel *candidates = m_candidateLoader->model();
    for (int row : m_candidateTicks->tickedRows())
        phones.append(candidates->text(row, QStringLiteral("手机号")));
    // "0" for monthly and "1" for per-use, the same values the link list's mode column reads back.
    const QString mode = m_monthly->isChecked() ? QStringLiteral("0")
        : m_perUse->isChecked()                 ? QStringLiteral("1")
                                                : QString();
    const QString amount = m_amount->text();
    const QString bound = m_bound->text();
    const QString keyword = m_keyword->toPlainText();
    // The inputs are cleared before anything is checked or sent, so they are gone even if no
    // request is made.
    m_keyword->clear();
    m_amount->clear();
    m_bound->clear();
    if (mode.isEmpty()) {
        message(QString());
        return;
    }
    const ApiClient api = sessionApi();
    // Unlike the other requests, this body does not start from withToken: the token is added among
    // the fields. The keyword is UTF-8 URL-encoded here and added as already encoded, and the
    // ticked phones are joined by linkPhoneList.
    FormBody body;
    body.add(QStringLiteral("bd"), bound)
        .add(QStringLiteral("tianshu"), amount)
        .addEncoded(QStringLiteral("ias"), QStringLiteral("2"))
        .add(QStringLiteral("tyep"), mode)
        .add(QStringLiteral("jiage"), amount)
        .addEncoded(QStringLiteral("gjz"), urlEncodeUtf8(keyword, true))
        .add(QStringLiteral("shifoukoufei"), mode)
        .add(QStringLiteral("token"), api.token())
        .addEncoded(QStringLiteral("sign"), api.sign())
        .add(QStringLiteral("iphone"), linkPhoneList(phones));
    runGuarded(
        m_generateButton, this,
        [api, body](std::stop_token stop) {
            return postForAnswer(api, QStringLiteral("/api/sh/API_number"), body, std::move(stop));
        },
        [this](const PlatformAnswer &reply) { message(reply.message); });
}

void ApiLinksPage::searchLinks()
{
    const QString filter = m_phoneFilter->text() == kPhonePlaceholder ? QString() : m_phoneFilter->text();
    const ApiClient api = sessionApi();
    FormBody body = api.withToken();
    body.add(QStringLiteral("iphone"), filter).addEncoded(QStringLiteral("sign"), api.sign());
    m_linkLoader->loadOnce({kListPath, body});
}

void ApiLinksPage::selectLink(int row)
{
    // Ignores rows outside the list, such as -1 from an invalid index.
    if (row < 0 || row >= m_linkLoader->model()->rowCount())
        return;
    m_newKeyword->setText(linkText(row, KeywordColumn));
    // The chosen id is kept across searches and reloads; only another click on a row replaces it.
    m_selectedLinkId = linkText(row, IdColumn);
}

void ApiLinksPage::updateKeyword()
{
    // Without a chosen link the platform would get an empty id.
    if (m_selectedLinkId.isEmpty()) {
        message(QStringLiteral("请先在列表中点选要更新的链接"));
        return;
    }
    const ApiClient api = sessionApi();
    FormBody body = api.withToken();
    // The new keyword is encoded the same way as in generate.
    body.add(QStringLiteral("id"), m_selectedLinkId)
        .addEncoded(QStringLiteral("guanjianzi"), urlEncodeUtf8(m_newKeyword->text(), true))
        .addEncoded(QStringLiteral("sign"), api.sign());
    runGuarded(
        m_updateButton, this,
        [api, body](std::stop_token stop) {
            return postForAnswer(api, QStringLiteral("/api/sh/api_up"), body, std::move(stop));
        },
        [this](const PlatformAnswer &reply) { message(reply.message); });
}

void ApiLinksPage::copyLinks(bool withPrice)
{
    // Every listed row is copied, ticked or not, as phone, price and URL; withPrice picks which
    // layout linkCopyText writes.
    QList<LinkLine> lines;
    for (int row = 0; row < m_linkLoader->model()->rowCount(); ++row)
        lines.append({linkText(row, PhoneColumn), linkText(row, PriceColumn), linkText(row, UrlColumn)});
    m_context.prompts->setClipboardText(linkCopyText(lines, withPrice));
    m_context.prompts->information(this, QStringLiteral("复制完成"));
}

void ApiLinksPage::openLink(int row)
{
    const QString url = linkText(row, UrlColumn);
    // Only text that isWebLink accepts is opened; anything else gets a message instead.
    if (isWebLink(url))
        m_context.prompts->openUrl(url);
    else
        message(QStringLiteral("这不是网页链接，不能打开"));
}

} // namespace vq
