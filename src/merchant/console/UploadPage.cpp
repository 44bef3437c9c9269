/*
 * Builds the "上传号码" page: a fixed-width tab widget holds the software and API upload tables on the
 * left. On the right sit the pipeline's log and two "上卡设置" groups, and only the group that matches
 * the selected tab is visible. The online counters read "*" until they are filled. The local ones
 * come from the upload table or from a count of link-card rows that repeats every
 * kApiCountPeriodMs. The total ones come from a background request made on clicks or after the
 * link-card source's first synchronisation. attachLinkCard is called later, once, and puts the
 * link-card panel and model into the API side.
 */
#include "merchant/console/UploadPage.h"

#include "session/SessionState.h"
#include "merchant/console/LogView.h"
#include "merchant/linkcard/LinkCardPanel.h"
#include "merchant/linkcard/LinkCardSource.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "merchant/pipeline/MerchantRequests.h"
#include "merchant/pipeline/UploadTableModel.h"
#include "platform/Background.h"
#include "platform/Clock.h"
#include "ui/Skin.h"

#include <QAbstractItemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace vq {

namespace {

// Sets the object name and, unless `accessible` is false, the same text as the accessible name;
// the group boxes pass false and so get only an object name.
void name(QWidget *widget, const QString &objectName, bool accessible = true)
{
    widget->setObjectName(objectName);
    if (accessible)
        widget->setAccessibleName(objectName);
}

// Gives a read-only, whole-row-selecting table with no row numbers, 22-pixel rows and the skin's
// list text colour on white.
QTableView *makeTable(const QString &objectName)
{
    auto *view = new QTableView;
    name(view, objectName);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->setVisible(false);
    view->verticalHeader()->setDefaultSectionSize(22);
    view->horizontalHeader()->setHighlightSections(false);
    const QColor text = Skin::listText();
    view->setStyleSheet(QStringLiteral("QTableView { background: #ffffff; color: rgb(%1,%2,%3); }")
                            .arg(text.red())
                            .arg(text.green())
                            .arg(text.blue()));
    return view;
}

QLineEdit *makeCounter(const QString &objectName)
{
    // "*" stays in the box until the first count or fetch writes a number.
    auto *box = new QLineEdit(QStringLiteral("*"));
    name(box, objectName);
    box->setReadOnly(true);
    box->setFixedWidth(70);
    return box;
}

} // namespace

UploadPage::UploadPage(MerchantPipeline &pipeline, Tip tip, QWidget *parent)
    : QWidget(parent)
    , m_pipeline(pipeline)
    , m_tip(std::move(tip))
{
    auto *log = new QGroupBox(QStringLiteral("日志"));
    name(log, QStringLiteral("分组框5"), false);
    auto *logLayout = new QVBoxLayout(log);
    logLayout->addWidget(new LogView(pipeline.log(), log));

    // Both groups must exist before showGroupOf(0) below, which dereferences them.
    m_softwareGroup = createSoftwareGroup();
    m_apiGroup = createApiGroup();

    auto *right = new QVBoxLayout;
    right->addWidget(log, 1);
    right->addWidget(m_softwareGroup);
    right->addWidget(m_apiGroup);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(createTables(), 0);
    layout->addLayout(right, 1);

    // createTables connects currentChanged only after adding its tabs, so the first tab's signal
    // is never received; this call sets the starting visibility instead.
    showGroupOf(0);

    // Timer "时钟1": the link-card table's numbers.
    Clock::instance().callAfter(this, kApiCountPeriodMs, [this] { countApiNumbers(); });
}

QWidget *UploadPage::createTables()
{
    m_tables = new QTabWidget;
    name(m_tables, QStringLiteral("高级选择夹1"));

    auto *table = makeTable(QStringLiteral("上传号码总表"));
    table->setModel(&m_pipeline.uploadTable());
    // A width of 0 in kColumnWidths hides that column instead of sizing it.
    for (int c = 0; c < UploadTableModel::ColumnCount; ++c) {
        if (UploadTableModel::kColumnWidths[c] == 0)
            table->setColumnHidden(c, true);
        else
            table->setColumnWidth(c, UploadTableModel::kColumnWidths[c]);
    }
    table->horizontalHeader()->setStretchLastSection(false);
    // This table gets a model only through setApiTableModel, normally from attachLinkCard; until
    // then countApiNumbers counts 0.
    m_apiTable = makeTable(QStringLiteral("上传号码总表1"));

    m_tables->addTab(table, QStringLiteral("  软件上卡  "));
    m_tables->addTab(m_apiTable, QStringLiteral("  API上卡  "));
    m_tables->setFixedWidth(400);
    // Tab index 0 shows the software group; any other index shows the API group.
    connect(m_tables, &QTabWidget::currentChanged, this, &UploadPage::showGroupOf);
    return m_tables;
}

QGroupBox *UploadPage::createSoftwareGroup()
{
    auto *group = new QGroupBox(QStringLiteral("上卡设置"));
    name(group, QStringLiteral("分组框_软件上卡"), false);

    auto *picture = new QLabel;
    name(picture, QStringLiteral("图片框2"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(40, 40));
    picture->setFixedSize(48, 48);
    picture->setAlignment(Qt::AlignCenter);

    auto *start = new QPushButton(QStringLiteral("开始读卡"));
    name(start, QStringLiteral("软件上卡_开始读卡"), false);
    start->setToolTip(QStringLiteral("开始上卡"));
    // The click is re-emitted as the page's own startReadingClicked signal; the page itself does
    // nothing else with it.
    connect(start, &QPushButton::clicked, this, &UploadPage::startReadingClicked);

    m_localCount = makeCounter(QStringLiteral("本机在线数量"));
    m_totalCount = makeCounter(QStringLiteral("总共在线数量"));
    // Clicks on these read-only boxes are handled in eventFilter: the local box recounts, the
    // total box fetches the total with tips.
    m_localCount->installEventFilter(this);
    m_totalCount->installEventFilter(this);

    auto *counts = new QHBoxLayout;
    counts->addWidget(new QLabel(QStringLiteral("本机在线数:")));
    counts->addWidget(m_localCount);
    counts->addSpacing(12);
    counts->addWidget(new QLabel(QStringLiteral("总共在线数:")));
    counts->addWidget(m_totalCount);
    counts->addStretch(1);

    auto *top = new QHBoxLayout;
    top->addWidget(picture);
    top->addWidget(start);
    top->addStretch(1);

    auto *layout = new QVBoxLayout(group);
    layout->addLayout(top);
    layout->addLayout(counts);
    return group;
}

QGroupBox *UploadPage::createApiGroup()
{
    auto *group = new QGroupBox(QStringLiteral("上卡设置"));
    name(group, QStringLiteral("分组框_API上卡"), false);
    m_apiLocalCount = makeCounter(QStringLiteral("本机在线数量1"));
    m_apiTotalCount = makeCounter(QStringLiteral("总共在线数量1"));
    // Only the total box is clickable here; the API local count comes from the repeating
    // countApiNumbers.
    m_apiTotalCount->installEventFilter(this);

    auto *counts = new QHBoxLayout;
    // The layout holds only the counters at first; attachLinkCard inserts its panel at index 0, so
    // the panel sits above them.
    auto *layout = new QVBoxLayout(group); // the link-card controls go above the counters
    layout->addLayout(counts);
    counts->addWidget(new QLabel(QStringLiteral("本机在线数:")));
    counts->addWidget(m_apiLocalCount);
    counts->addSpacing(12);
    counts->addWidget(new QLabel(QStringLiteral("总共在线数:")));
    counts->addWidget(m_apiTotalCount);
    counts->addStretch(1);
    return group;
}

void UploadPage::setApiTableModel(QAbstractItemModel *model)
{
    m_apiTable->setModel(model);
}

void UploadPage::attachLinkCard(Prompts *prompts)
{
    // A second call returns at once, so the source and panel are created only once.
    if (m_linkCard)
        return;
    m_linkCard = new LinkCardSource(m_pipeline, this);
    auto *panel = new LinkCardPanel(*m_linkCard, m_pipeline.log(), prompts, m_apiGroup);
    // Relies on createApiGroup having given the group a QVBoxLayout.
    qobject_cast<QVBoxLayout *>(m_apiGroup->layout())->insertWidget(0, panel);
    setApiTableModel(&m_linkCard->table());
    // Same rule as the software table: a width of 0 hides the column.
    for (int c = 0; c < LinkTableModel::ColumnCount; ++c) {
        if (LinkTableModel::kColumnWidths[c] == 0)
            m_apiTable->setColumnHidden(c, true);
        else
            m_apiTable->setColumnWidth(c, LinkTableModel::kColumnWidths[c]);
    }
    // After the first synchronisation: the total online count, and no software bridge beside it.
    connect(m_linkCard, &LinkCardSource::firstSyncDone, this, [this] {
        fetchTotalOnline(m_apiTotalCount, false);
        // The button is found by the object name set in createSoftwareGroup; if that name changes,
        // the lookup finds nothing and the button stays enabled.
        if (auto *start = m_softwareGroup->findChild<QPushButton *>(QStringLiteral("软件上卡_开始读卡")))
            start->setEnabled(false);
    });
}

void UploadPage::showGroupOf(int tab)
{
    m_softwareGroup->setVisible(tab == 0);
    m_apiGroup->setVisible(tab != 0);
}

bool UploadPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only left-button mouse events act; every event still goes on to the base filter, so nothing
    // is swallowed.
    const auto *mouse = dynamic_cast<QMouseEvent *>(event);
    const bool left = mouse && mouse->button() == Qt::LeftButton;
    // The two software-side boxes react on release, the API total box on press.
    if (left && event->type() == QEvent::MouseButtonRelease) {
        if (watched == m_localCount)
            countLocalNumbers();
        else if (watched == m_totalCount)
            fetchTotalOnline(m_totalCount, true);
    } else if (left && event->type() == QEvent::MouseButtonPress && watched == m_apiTotalCount) {
        fetchTotalOnline(m_apiTotalCount, false);
    }
    return QWidget::eventFilter(watched, event);
}

void UploadPage::countLocalNumbers()
{
    // Counts numbers in the software upload table; the tip always reports success.
    m_localCount->setText(QString::number(m_pipeline.uploadTable().numberCount()));
    m_tip(QStringLiteral("本机在线数量更新成功"));
}

void UploadPage::fetchTotalOnline(QLineEdit *box, bool withTips)
{
    // The first lambda runs on a worker with a stop token; the second receives its OnlineCount.
    runInBackground(
        this,
        [](std::stop_token stop) {
            // The session's user name is read on the worker, at the time of the request.
            const SessionState session = SessionState::current();
            return vq::fetchTotalOnline(sessionApi(), session.userName, stop);
        },
        [this, box = QPointer<QLineEdit>(box), withTips](const OnlineCount &count) {
            if (count.succeeded && box)
                box->setText(count.count);
            // Only clicks on the software total box ask for tips; the API box and the first-sync
            // fetch update silently.
            if (withTips)
                m_tip(count.succeeded ? QStringLiteral("所有在线数量更新成功")
                                      : QStringLiteral("所有在线数量更新失败"));
        });
}

void UploadPage::countApiNumbers()
{
    int count = 0;
    // Counts rows whose column 1 is not empty. For example, 5 rows of which 2 have an empty column
    // 1 give 3; with no model the count is 0.
    if (const QAbstractItemModel *model = m_apiTable->model()) {
        for (int row = 0; row < model->rowCount(); ++row)
            if (!model->index(row, 1).data().toString().isEmpty())
                ++count;
    }
    m_apiLocalCount->setText(QString::number(count));
    // Rescheduling here is what keeps the count repeating.
    Clock::instance().callAfter(this, kApiCountPeriodMs, [this] { countApiNumbers(); });
}

} // namespace vq
