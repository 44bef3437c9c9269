// The receive page's controls: building them, their names and layout, the context menu and
// the wiring; the page's jobs live in the ReceivePage*.cpp beside it.
#include "buyer/ReceivePage.h"

#include "session/SettingsStore.h"
#include "buyer/CodeArrivedSound.h"
#include "ui/ComboAccessibility.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/store/TakenNumberStore.h"
#include "platform/os/DesktopNotifier.h"
#include "ui/PlaceholderToggle.h"
#include "ui/Prompts.h"
#include "ui/NamedControls.h"

#include <QCheckBox>
#include <QComboBox>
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

} // namespace

// The model, sound sink and notifier are created as children of the page and are destroyed with
// it; the context is copied into m_context.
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
    // Layout comes before the wiring: connectLayout connects to the widgets and model that
    // createLayout builds.
    createLayout();
    connectLayout();
}

QWidget *ReceivePage::buildControls()
{
    auto *controls = new QWidget(this);

    // Starts with no items; the project and channel searches fill it.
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
    // A fresh page takes one number per "获取号码" unless the count box is changed.
    m_count->setText(QStringLiteral("1"));
    m_count->setFixedWidth(44);
    // The first item is the placeholder, which operatorFilter turns into no filter; the card-type
    // combo's "卡型" works the same way through cardTypeFilter.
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
    // Checked by default; the saved setting read in connectLayout unchecks it only when it is "0".
    m_notifyCheck->setChecked(true);
    auto *hintIcon = new QLabel(controls);
    hintIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    auto *hint = new QLabel(QStringLiteral("取号优先取专属号，如无专属则取大厅号"), controls);
    hint->setStyleSheet(QStringLiteral("color: #a8623b;"));

    // Kept in m_projectRow so that addNearAcquire can append other features' controls to this row
    // later.
    auto *projectRow = m_projectRow = new QHBoxLayout;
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

    // Kept in m_optionRow for addOption, which relies on the stretch added last in this row.
    auto *actionRow = m_optionRow = new QHBoxLayout;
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
    // One selected row at most: the context-menu actions act on that single row.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A custom policy makes the view emit customContextMenuRequested, which connectLayout routes
    // to showContextMenu.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setWordWrap(false);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->hide();
    // Fixed row heights and column widths: the view never measures thousands of rows.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(22);
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_list->horizontalHeader()->setHighlightSections(false);
    // kColumnWidths has one entry per model column; a zero hides the column, so columns 6 to 9 are
    // hidden and the others get their listed width.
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
    // The callback clears the search box if it still shows the placeholder text and then shows the
    // balloon explaining how to search or apply for a project.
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
    // Each entry pairs an item text with the member slot it runs; the array order is the menu
    // order.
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
        // The connection uses the page as context, so it ends when the page is destroyed.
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
    // A project whose combo text contains "发码" switches the model to its send-code headers before
    // the new project name is announced.
    connect(m_projects, &QComboBox::currentIndexChanged, this, [this] {
        m_model->setSendCodeHeaders(m_projects->currentText().contains(QStringLiteral("发码")));
        emit projectChosen(currentProjectName());
    });
    connect(m_list, &QTableView::customContextMenuRequested, this, &ReceivePage::showContextMenu);
    connect(m_list, &QTableView::clicked, this, &ReceivePage::copyOnClick);
    connect(m_list, &QTableView::doubleClicked, this, &ReceivePage::copyOnClick);
    connect(m_model, &TakenNumberModel::codeArrived, this, &ReceivePage::onCodeArrived);
    // Serials whose release got no answer are collected here for the page's own use.
    connect(m_model, &TakenNumberModel::releaseUnanswered, this,
        [this](quint64 serial) { m_releaseUnanswered.insert(serial); });
    connect(m_model, &TakenNumberModel::rowFinished, this, &ReceivePage::keepFinished);
    // This fires while the rows still exist, so forgetRows receives the range before the model
    // drops it.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex &, int first, int last) { forgetRows(first, last); });
    // "清空" empties the model at once: the store follows.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_kept.clear();
        if (m_store)
            m_store->clear();
    });
    // Without a settings store both checkboxes keep their defaults and the user's changes are not
    // saved.
    if (m_context.settings) {
        // A saved "1" checks auto-copy; any other value leaves it unchecked.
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
        // The saved value is "1" or "0", matching the read above, where only "0" turns the
        // notification off.
        connect(m_notifyCheck, &QCheckBox::clicked, this, [this](bool checked) {
            m_context.settings->write(settings::receiveSection, settings::notifyCodeKey,
                checked ? QStringLiteral("1") : QStringLiteral("0"));
        });
    }
}

void ReceivePage::addNearAcquire(QWidget *widget)
{
    // The row above "获取号码", at its end: the row of the button itself is full at 844 pixels.
    m_projectRow->addWidget(widget);
}

// count() - 1 is the index of the trailing stretch: the row starts with 8 items (two buttons, a
// spacing, four checkboxes, the stretch), so the first widget added goes in at 7 and the stretch
// stays last.
void ReceivePage::addOption(QWidget *widget)
{
    // Before the closing stretch, beside the other options.
    m_optionRow->insertWidget(m_optionRow->count() - 1, widget);
}

void ReceivePage::balloon(const QString &text)
{
    // The balloon is shown anchored to this page through the context's prompts.
    m_context.prompts->balloonTip(this, text);
}

void ReceivePage::message(const QString &text)
{
    // Longer replies go through showReplyText with the same prompts, anchored to this page.
    showReplyText(*m_context.prompts, this, text);
}

} // namespace vq
