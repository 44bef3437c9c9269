#include "buyer/ReceivePage.h"

#include "session/SessionState.h"
#include "session/SettingsStore.h"
#include "buyer/CodeArrivedSound.h"
#include "buyer/DedicatedChannels.h"
#include "ui/ComboAccessibility.h"
#include "buyer/NumberActions.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/store/TakenNumberStore.h"
#include "platform/Background.h"
#include "platform/Clock.h"
#include "platform/os/DesktopNotifier.h"
#include "ui/PlaceholderToggle.h"
#include "ui/Prompts.h"
#include "ui/NamedControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace vq {

namespace {

// Column widths of "取码_列表"; 0 = present but hidden.
constexpr int kColumnWidths[TakenNumberModel::ColumnCount] = {50, 160, 60, 145, 80, 225, 0, 0, 0, 0, 80, 70};

// The project's name in a combo item: "[id]name-价格：price" gives name; a channel item
// ("name[id]") is named as it stands.
QString projectNameOf(const QString &itemText)
{
    const qsizetype priceAt = itemText.lastIndexOf(QStringLiteral("-价格："));
    const qsizetype close = itemText.indexOf(QLatin1Char(']'));
    if (itemText.startsWith(QLatin1Char('[')) && close > 0 && priceAt > close)
        return itemText.mid(close + 1, priceAt - close - 1);
    return itemText;
}

} // namespace

ReceivePage::ReceivePage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_model(new TakenNumberModel(this))
    , m_soundSink(new DeviceSoundSink(this))
    , m_notifier(new DesktopNotifier(this))
{
    setObjectName(QStringLiteral("收码"));
    // Before the combos exist: screen readers then read each combo's name, not its item.
    installComboAccessibility();
    createLayout();
    connectLayout();
}

QWidget *ReceivePage::buildControls()
{
    auto *controls = new QWidget(this);

    m_projects = namedCombo(controls, QStringLiteral("收码_项目列表"), {});
    m_projects->setMinimumWidth(260);
    m_projectSearch = namedEdit(controls, QStringLiteral("项目列表搜索1"));
    m_projectSearch->setFixedWidth(150);
    m_projectSearchButton
        = namedButton(controls, QStringLiteral("项目列表搜索按钮4"), QStringLiteral("搜索项目"));
    // Kept in view (not off the window's edge): it is the buyer's way to its channels here.
    m_channelButton = namedButton(controls, QStringLiteral("项目列表搜索按钮5"), QStringLiteral("我的专属"));

    m_number = namedEdit(controls, QStringLiteral("收码_搜索"));
    m_number->setFixedWidth(120);
    auto *countLabel = new QLabel(QStringLiteral("取号数量："), controls);
    m_count = namedEdit(controls, QStringLiteral("编辑框_取号_获取数量"));
    m_count->setText(QStringLiteral("1"));
    m_count->setFixedWidth(44);
    m_operator = namedCombo(controls, QStringLiteral("取号_运营商"),
        {QStringLiteral("运营商"), QStringLiteral("电信"), QStringLiteral("移动"), QStringLiteral("联通")});
    m_cardType = namedCombo(controls, QStringLiteral("取号_类型"),
        {QStringLiteral("卡型"), QStringLiteral("虚拟"), QStringLiteral("实卡")});
    // Only the placeholder: nothing supplies region names.
    m_region = namedCombo(controls, QStringLiteral("取号_地区"), {QStringLiteral("地区")});
    m_acquireButton = namedButton(controls, QStringLiteral("获取号码"), QStringLiteral("获取号码"));

    m_releaseAllButton = namedButton(controls, QStringLiteral("按钮2"), QStringLiteral("释放所有号码"));
    m_blacklistAllButton = namedButton(controls, QStringLiteral("按钮1"), QStringLiteral("拉黑所有号码"));
    m_soundCheck = new QCheckBox(QStringLiteral("来码语音提醒"), controls);
    m_soundCheck->setObjectName(QStringLiteral("选择框_来码提示"));
    // Shown only: copying on click and double-click happens either way.
    m_doubleClickCheck = new QCheckBox(QStringLiteral("双击复制号码"), controls);
    m_doubleClickCheck->setObjectName(QStringLiteral("选择框_来码提示1"));
    m_autoCopyCheck = namedCheck(controls, QStringLiteral("选择框_来码自动复制"), QStringLiteral("来码自动复制"));
    m_autoCopyCheck->setToolTip(QStringLiteral("验证码到达时立即复制到剪贴板"));
    m_notifyCheck
        = namedCheck(controls, QStringLiteral("选择框_来码桌面通知"), QStringLiteral("来码桌面通知"));
    m_notifyCheck->setToolTip(QStringLiteral("验证码到达时在桌面弹出通知"));
    m_notifyCheck->setChecked(true);
    auto *hintIcon = new QLabel(controls);
    hintIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    auto *hint = new QLabel(QStringLiteral("取号优先取专属号，如无专属则取大厅号"), controls);
    hint->setStyleSheet(QStringLiteral("color: #a8623b;"));

    auto *projectRow = new QHBoxLayout;
    projectRow->addWidget(new QLabel(QStringLiteral("项目："), controls));
    projectRow->addWidget(m_projects, 1);
    projectRow->addWidget(m_projectSearch);
    projectRow->addWidget(m_projectSearchButton);
    projectRow->addWidget(m_channelButton);

    auto *takeRow = new QHBoxLayout;
    takeRow->addWidget(m_number);
    takeRow->addWidget(countLabel);
    takeRow->addWidget(m_count);
    takeRow->addWidget(m_operator);
    takeRow->addWidget(m_cardType);
    takeRow->addWidget(m_region);
    takeRow->addStretch();
    // The taking rule beside the button it governs; the row below is full of options.
    takeRow->addWidget(hintIcon);
    takeRow->addWidget(hint);
    takeRow->addSpacing(6);
    takeRow->addWidget(m_acquireButton);

    auto *actionRow = new QHBoxLayout;
    actionRow->addWidget(m_releaseAllButton);
    actionRow->addWidget(m_blacklistAllButton);
    actionRow->addSpacing(12);
    actionRow->addWidget(m_soundCheck);
    actionRow->addWidget(m_doubleClickCheck);
    actionRow->addWidget(m_autoCopyCheck);
    actionRow->addWidget(m_notifyCheck);
    actionRow->addStretch();

    auto *layout = new QVBoxLayout(controls);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addLayout(projectRow);
    layout->addLayout(takeRow);
    layout->addLayout(actionRow);
    return controls;
}

void ReceivePage::createLayout()
{
    QWidget *controls = buildControls();

    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("取码_列表"));
    m_list->setAccessibleName(QStringLiteral("取码_列表"));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setWordWrap(false);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->hide();
    // Fixed row heights and column widths: the view never measures thousands of rows.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(22);
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_list->horizontalHeader()->setHighlightSections(false);
    for (int column = 0; column < TakenNumberModel::ColumnCount; ++column) {
        if (kColumnWidths[column] == 0)
            m_list->setColumnHidden(column, true);
        else
            m_list->setColumnWidth(column, kColumnWidths[column]);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(controls);
    layout->addWidget(m_list, 1);

    PlaceholderToggle::attach(m_number, kNumberPlaceholder);
    PlaceholderToggle::attach(m_projectSearch, kSearchPlaceholder, [this] {
        if (m_projectSearch->text() == kSearchPlaceholder)
            m_projectSearch->clear();
        balloon(QStringLiteral("在搜索框输入项目名称，如果没有搜索到，请点击申请项目。"));
    });

    buildContextMenu();
}

void ReceivePage::buildContextMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("取号右键"));
    const std::pair<QString, void (ReceivePage::*)()> items[] = {
        {QStringLiteral("复制号码[双击号码也能复制]"), &ReceivePage::copySelectedNumber},
        {QStringLiteral("复制短信"), &ReceivePage::copySelectedSms},
        {QStringLiteral("释放号码"), &ReceivePage::releaseSelected},
        {QStringLiteral("拉黑号码"), &ReceivePage::blacklistSelected},
        {QStringLiteral("重新获取选中的号码"), &ReceivePage::reacquireSelected},
        {QStringLiteral("复制所有号码"), &ReceivePage::copyAllNumbers},
        {QStringLiteral("复制验证码"), &ReceivePage::copySelectedCode},
        {QStringLiteral("清空"), &ReceivePage::clearList},
    };
    for (const auto &[text, slot] : items) {
        QAction *action = m_menu->addAction(text);
        connect(action, &QAction::triggered, this, slot);
    }
}

void ReceivePage::connectLayout()
{
    connect(m_acquireButton, &QPushButton::clicked, this, &ReceivePage::acquireNumbers);
    connect(m_releaseAllButton, &QPushButton::clicked, this, &ReceivePage::releaseAll);
    connect(m_blacklistAllButton, &QPushButton::clicked, this, &ReceivePage::blacklistAll);
    connect(m_projectSearchButton, &QPushButton::clicked, this, &ReceivePage::searchProjectCombo);
    connect(m_projectSearch, &QLineEdit::returnPressed, this, &ReceivePage::searchProjectCombo);
    connect(m_channelButton, &QPushButton::clicked, this, &ReceivePage::loadChannelCombo);
    connect(m_projects, &QComboBox::currentIndexChanged, this,
        [this] { m_model->setSendCodeHeaders(m_projects->currentText().contains(QStringLiteral("发码"))); });
    connect(m_list, &QTableView::customContextMenuRequested, this, &ReceivePage::showContextMenu);
    connect(m_list, &QTableView::clicked, this, &ReceivePage::copyOnClick);
    connect(m_list, &QTableView::doubleClicked, this, &ReceivePage::copyOnClick);
    connect(m_model, &TakenNumberModel::codeArrived, this, &ReceivePage::onCodeArrived);
    connect(m_model, &TakenNumberModel::releaseUnanswered, this,
        [this](quint64 serial) { m_releaseUnanswered.insert(serial); });
    connect(m_model, &TakenNumberModel::rowFinished, this, &ReceivePage::keepFinished);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex &, int first, int last) { forgetRows(first, last); });
    // "清空" empties the model at once: the store follows.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_kept.clear();
        m_projectOf.clear();
        if (m_store)
            m_store->clear();
    });
    if (m_context.settings) {
        m_context.settings->read(settings::receiveSection, settings::autoCopyCodeKey, this,
            [this](const QString &value) { m_autoCopyCheck->setChecked(value == QStringLiteral("1")); });
        // clicked, not toggled: the value read back above is not the user's choice.
        connect(m_autoCopyCheck, &QCheckBox::clicked, this, [this](bool checked) {
            m_context.settings->write(
                settings::receiveSection, settings::autoCopyCodeKey, checked ? QStringLiteral("1") : QStringLiteral("0"));
        });
        // On unless turned off.
        m_context.settings->read(settings::receiveSection, settings::notifyCodeKey, this,
            [this](const QString &value) { m_notifyCheck->setChecked(value != QStringLiteral("0")); });
        connect(m_notifyCheck, &QCheckBox::clicked, this, [this](bool checked) {
            m_context.settings->write(settings::receiveSection, settings::notifyCodeKey,
                checked ? QStringLiteral("1") : QStringLiteral("0"));
        });
    }
}

void ReceivePage::balloon(const QString &text)
{
    m_context.prompts->balloonTip(this, text);
}

void ReceivePage::message(const QString &text)
{
    showReplyText(*m_context.prompts, this, text);
}

bool ReceivePage::numberSpecified() const
{
    // An emptied box asks for no particular number, like the placeholder does.
    const QString text = m_number->text();
    return text != kNumberPlaceholder && !text.isEmpty();
}

QString ReceivePage::currentProjectId() const
{
    // The id travels as item data: a project name may itself hold brackets.
    const QVariant id = m_projects->currentData();
    return id.isValid() ? QString::number(id.toLongLong()) : QString();
}

TakeRequest ReceivePage::currentTakeRequest() const
{
    TakeRequest request;
    request.region = regionFilter(m_region->currentText());
    request.operatorName = operatorFilter(m_operator->currentText());
    request.projectId = currentProjectId();
    request.phone = numberSpecified() ? m_number->text() : QString();
    request.cardType = cardTypeFilter(m_cardType->currentText());
    return request;
}

void ReceivePage::appendTaken(const TakeReply &reply, bool withChannel)
{
    TakenNumber number;
    const QDateTime now = QDateTime::currentDateTime();
    number.phone = reply.phone;
    number.price = reply.price;
    number.region = reply.region;
    number.orderId = reply.orderId;
    number.channel = withChannel ? channelText(reply.type) : QString();
    number.takenAt = now;
    number.takenAtMs = Clock::instance().nowMs();
    const quint64 serial = m_model->append(number);
    m_projectOf[serial] = projectNameOf(m_projects->currentText());
    if (!m_store)
        return;
    StoredNumber kept;
    kept.orderId = number.orderId;
    kept.phone = number.phone;
    kept.project = m_projects->currentText();
    kept.price = number.price;
    kept.region = number.region;
    kept.channel = number.channel;
    kept.takenAtEpochMs = Clock::instance().epochMs();
    m_kept[serial] = kept;
    m_store->put(kept);
}

void ReceivePage::setStore(TakenNumberStore *store)
{
    m_store = store;
    m_kept.clear();
    if (!m_store)
        return;
    m_store->load(this, [this](const QList<StoredNumber> &numbers) { restoreKept(numbers); });
}

void ReceivePage::restoreKept(const QList<StoredNumber> &numbers)
{
    const qint64 nowEpoch = Clock::instance().epochMs();
    const qint64 nowClock = Clock::instance().nowMs();
    QList<TakenNumber> rows;
    QList<StoredNumber> rowKept;
    int released = 0;
    for (const StoredNumber &kept : numbers) {
        const qint64 ageMs = std::max<qint64>(0, nowEpoch - kept.takenAtEpochMs);
        const bool gotCode = kept.state == StoredNumber::State::GotCode;
        if (gotCode && nowEpoch - kept.codeAtEpochMs > kKeptCodeMs) {
            m_store->remove(kept.orderId, kept.phone);
            continue;
        }
        if (!gotCode && ageMs > TakenNumberModel::kAutoReleaseSeconds * 1000) {
            // Its wait ended while the client was closed: give the number back.
            ++released;
            releaseKept(kept, kReleaseRetryMs);
            continue;
        }
        TakenNumber number;
        number.phone = kept.phone;
        number.price = kept.price;
        number.region = kept.region;
        number.orderId = kept.orderId;
        number.channel = kept.channel;
        number.takenAt = QDateTime::fromMSecsSinceEpoch(kept.takenAtEpochMs);
        // The wait goes on where it stopped, on the process clock.
        number.takenAtMs = nowClock - ageMs;
        if (gotCode) {
            number.code = kept.code;
            number.sms = kept.sms;
        }
        rows.append(number);
        rowKept.append(kept);
    }
    if (!rows.isEmpty()) {
        const quint64 first = m_model->append(rows);
        for (qsizetype i = 0; i < rowKept.size(); ++i) {
            m_kept[first + quint64(i)] = rowKept[i];
            m_projectOf[first + quint64(i)] = projectNameOf(rowKept[i].project);
        }
    }
    emit storeRestored(int(rows.size()), released);
}

void ReceivePage::releaseKept(const StoredNumber &kept, qint64 retryMs)
{
    runInBackground(
        this,
        [api = sessionApi(), orderId = orderIdText(kept.orderId), phone = kept.phone](
            std::stop_token stop) { return finishOrder(api, OrderAction::Release, orderId, phone, stop); },
        [this, kept, retryMs](const OrderReply &reply) {
            if (reply.answered) {
                // Released or refused, the platform has settled it.
                m_store->remove(kept.orderId, kept.phone);
                return;
            }
            // No answer: the number may still be held (and paid for). It stays kept, so the
            // next login tries again too.
            pumpingDelay(this, retryMs, [this, kept, retryMs] {
                releaseKept(kept, std::min(retryMs * 2, kReleaseRetryMaxMs));
            });
        });
}

void ReceivePage::keepFinished(quint64 serial)
{
    const bool releaseUnanswered = m_releaseUnanswered.erase(serial) > 0;
    const auto it = m_kept.find(serial);
    if (!m_store || it == m_kept.end())
        return;
    if (m_model->cellOf(serial, TakenNumberModel::Status) == TakenNumberModel::kCodeStatus) {
        it->second.state = StoredNumber::State::GotCode;
        it->second.code = m_model->cellOf(serial, TakenNumberModel::Code);
        it->second.sms = m_model->cellOf(serial, TakenNumberModel::Sms);
        it->second.codeAtEpochMs = Clock::instance().epochMs();
        m_store->put(it->second);
        return;
    }
    if (releaseUnanswered) {
        // Timed out, but the platform never heard the release: the number may still be held
        // (and paid for). It stays kept until a release is answered.
        releaseKept(it->second, kReleaseRetryMs);
        m_kept.erase(it);
        return;
    }
    // Released, blacklisted or timed out: nothing to bring back.
    m_store->remove(it->second.orderId, it->second.phone);
    m_kept.erase(it);
}

void ReceivePage::forgetRows(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        m_projectOf.erase(m_model->serialAt(row));
        const auto it = m_kept.find(m_model->serialAt(row));
        if (it == m_kept.end())
            continue;
        if (m_store)
            m_store->remove(it->second.orderId, it->second.phone);
        m_kept.erase(it);
    }
}

void ReceivePage::acquireNumbers()
{
    m_acquireButton->setEnabled(false);
    if (takeCount(m_count->text()) > AcquireRun::kMaxCount) {
        message(QStringLiteral("一次最多只能取100个号码"));
        m_acquireButton->setEnabled(true);
        return;
    }
    if (numberSpecified())
        m_count->setText(QStringLiteral("1"));
    auto *run = new AcquireRun(
        sessionApi(), takeCount(m_count->text()), [this] { return currentTakeRequest(); }, this);
    connect(run, &AcquireRun::taken, this, [this](const TakeReply &reply) { appendTaken(reply, true); });
    connect(run, &AcquireRun::refused, this, &ReceivePage::message);
    connect(run, &AcquireRun::finished, this, [this] { m_acquireButton->setEnabled(true); });
    run->start();
}

void ReceivePage::runBulk(OrderAction action)
{
    m_releaseAllButton->setEnabled(false);
    m_blacklistAllButton->setEnabled(false);
    auto *run = new BulkOrderRun(m_model, sessionApi(), action, this);
    connect(run, &BulkOrderRun::finished, this, [this] {
        m_releaseAllButton->setEnabled(true);
        m_blacklistAllButton->setEnabled(true);
    });
    run->start();
}

void ReceivePage::releaseAll()
{
    runBulk(OrderAction::Release);
}

void ReceivePage::blacklistAll()
{
    runBulk(OrderAction::Blacklist);
}

void ReceivePage::searchProjectCombo()
{
    const QString text = m_projectSearch->text();
    if (text == kSearchPlaceholder || text.isEmpty()) {
        message(QStringLiteral("请输入项目名称"));
        return;
    }
    runComboSearch(text, false, m_projectSearchButton);
}

void ReceivePage::loadChannelCombo()
{
    runComboSearch(QStringLiteral("专属"), true, m_channelButton);
}

void ReceivePage::runComboSearch(const QString &text, bool channels, QPushButton *button)
{
    button->setEnabled(false);
    m_projects->clear();
    const quint64 generation = ++m_searchGeneration;
    // One combo search at a time: Enter or the other button may start a new one while the
    // last is in flight, so the older one is stopped and its result dropped; the newest wins.
    if (m_searchStop)
        m_searchStop->request_stop();
    auto searchStop = std::make_shared<std::stop_source>();
    m_searchStop = searchStop;
    const QString pageSize = SessionState::current().pageSize;
    runInBackground(
        this,
        [api = sessionApi(), text, pageSize, searchStop](std::stop_token shutdown) {
            std::stop_callback onShutdown(shutdown, [searchStop] { searchStop->request_stop(); });
            return vq::searchProjectCombo(api, text, pageSize, searchStop->get_token());
        },
        [this, generation, channels](const ProjectSearchReply &reply) {
            if (generation != m_searchGeneration)
                return;
            m_searchStop.reset();
            // The newest search gives back both buttons (an older one may have been the other).
            m_projectSearchButton->setEnabled(true);
            m_channelButton->setEnabled(true);
            if (reply.succeeded) {
                for (const ProjectChoice &project : reply.projects) {
                    if (channels && project.id == QStringLiteral("对接码"))
                        continue;
                    bool numeric = false;
                    const qlonglong id = project.id.toLongLong(&numeric);
                    m_projects->addItem(channels ? channelComboText(project.name, project.id) : project.itemText(),
                        numeric ? QVariant(id) : QVariant());
                }
            } else {
                message(channels ? QStringLiteral("搜索失败") : reply.raw);
            }
            if (m_projects->count() > 0)
                m_projects->setCurrentIndex(0);
            emit projectComboFilled();
        });
}

void ReceivePage::searchProjects(const QString &text)
{
    m_projectSearch->setText(text);
    searchProjectCombo();
}

int ReceivePage::selectedRow() const
{
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ReceivePage::showContextMenu(const QPoint &pos)
{
    if (selectedRow() < 0)
        return;
    m_menu->popup(m_list->viewport()->mapToGlobal(pos));
}

void ReceivePage::copyOnClick(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QString code = m_model->cell(index.row(), TakenNumberModel::Code);
    if (!code.isEmpty()) {
        m_context.prompts->setClipboardText(code);
        balloon(QStringLiteral("成功复制验证码") + code);
        return;
    }
    const QString phone = m_model->cell(index.row(), TakenNumberModel::Phone);
    m_context.prompts->setClipboardText(phone);
    balloon(QStringLiteral("已复制手机号") + phone);
}

void ReceivePage::copySelectedNumber()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_context.prompts->setClipboardText(m_model->cell(row, TakenNumberModel::Phone));
    balloon(QStringLiteral("复制号码成功"));
}

void ReceivePage::copySelectedSms()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_context.prompts->setClipboardText(m_model->cell(row, TakenNumberModel::Sms));
    balloon(QStringLiteral("复制短信成功"));
}

void ReceivePage::copySelectedCode()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_context.prompts->setClipboardText(m_model->cell(row, TakenNumberModel::Code));
    message(QStringLiteral("复制成功"));
}

void ReceivePage::copyAllNumbers()
{
    QString text;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString phone = m_model->cell(row, TakenNumberModel::Phone);
        if (!phone.isEmpty())
            text += phone + QStringLiteral("\r\n");
    }
    if (text.isEmpty())
        return;
    m_context.prompts->setClipboardText(text);
    balloon(text);
}

void ReceivePage::finishSelected(OrderAction action)
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const quint64 serial = m_model->serialAt(row);
    const QString phone = m_model->cell(row, TakenNumberModel::Phone);
    const QString orderId = orderIdText(m_model->cell(row, TakenNumberModel::OrderId));
    runInBackground(
        this,
        [api = sessionApi(), action, orderId, phone](
            std::stop_token stop) { return finishOrder(api, action, orderId, phone, std::move(stop)); },
        [this, serial](const OrderReply &reply) {
            // The row is named by its identity: the selection may have moved meanwhile.
            if (reply.succeeded)
                m_model->removeSerial(serial);
            balloon(replyTextOrNetworkHint(reply.message));
        });
}

void ReceivePage::releaseSelected()
{
    finishSelected(OrderAction::Release);
}

void ReceivePage::blacklistSelected()
{
    finishSelected(OrderAction::Blacklist);
}

void ReceivePage::reacquireSelected()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    TakeRequest request;
    request.projectId = currentProjectId();
    request.phone = m_model->cell(row, TakenNumberModel::Phone);
    runInBackground(
        this,
        [api = sessionApi(), request](
            std::stop_token stop) { return takeNumber(api, request, std::move(stop)); },
        [this](const TakeReply &reply) {
            if (reply.succeeded)
                appendTaken(reply, false);
            else
                message(reply.message);
        });
}

void ReceivePage::clearList()
{
    if (m_context.prompts->askOkCancel(this, QStringLiteral("清空无法恢复，请确认是否清空！")))
        m_model->clear();
}

void ReceivePage::setSoundSink(SoundSink *sink)
{
    m_soundSink = sink;
}

void ReceivePage::setNotifier(DesktopNotifier *notifier)
{
    m_notifier = notifier;
}

void ReceivePage::announceCode(quint64 serial, const QString &code)
{
    if (!m_notifyCheck->isChecked() || !m_notifier || code.isEmpty())
        return;
    QStringList lines;
    const auto project = m_projectOf.find(serial);
    if (project != m_projectOf.end() && !project->second.isEmpty())
        lines.append(QStringLiteral("项目：") + project->second);
    lines.append(QStringLiteral("号码：") + m_model->cellOf(serial, TakenNumberModel::Phone));
    lines.append(QStringLiteral("验证码：") + code);
    m_notifier->notify(QStringLiteral("收到验证码"), lines.join(QLatin1Char('\n')));
}

void ReceivePage::onCodeArrived(quint64 serial)
{
    const QString code = m_model->cellOf(serial, TakenNumberModel::Code);
    if (m_autoCopyCheck->isChecked() && !code.isEmpty()) {
        m_context.prompts->setClipboardText(code);
        balloon(QStringLiteral("成功复制验证码") + code);
    }
    announceCode(serial, code);
    if (m_soundCheck->isChecked() && m_soundSink)
        playCodeArrivedSound(*m_soundSink);
    emit codeArrived();
}

} // namespace vq
