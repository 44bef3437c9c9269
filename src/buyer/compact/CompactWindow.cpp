// "取码小窗": its controls, keys and line menu; every request goes through the receive page.
#include "buyer/compact/CompactWindow.h"

#include "buyer/ReceivePage.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/compact/CompactLinesModel.h"
#include "buyer/compact/TakenSummary.h"
#include "ui/NamedControls.h"
#include "ui/Prompts.h"
#include "ui/QtPrompts.h"
#include "ui/Skin.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

namespace vq {

namespace {

// Widths by column. 0 for Code leaves it unset, and setStretchLastSection below gives it the rest
// of the width.
constexpr int kCompactColumnWidths[CompactLinesModel::ColumnCount] = {92, 104, 46, 0};
// In pixels: a kept place counts only if it overlaps some screen's free area by at least 40 by 40.
constexpr int kMinVisibleOnScreen = 40; // of a kept place that must lie on a screen

} // namespace

// The page's model and the summary must already exist, because the lines model is built from both
// in the initialiser list.
CompactWindow::CompactWindow(
    const AppContext &context, ReceivePage *page, TakenSummary *summary, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
    , m_context(context)
    , m_page(page)
    , m_summary(summary)
    , m_lines(new CompactLinesModel(page->model(), summary, this))
{
    setObjectName(kName);
    setWindowTitle(kName);
    setAccessibleName(kName);
    // Balloons of this window appear beside it, not in the (maybe hidden) console.
    setProperty(QtPrompts::kBalloonTipNameProperty, QStringLiteral("小窗_气球提示"));
    // Closing it never ends the program: the console (or the tray) does.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Labels and the list must exist before showProject and showSummary fill them, so the layout
    // is built first.
    Skin::apply(this, Skin::kConsole);
    createLayout();
    connectLayout();
    showProject(page->currentProjectName());
    showSummary();
    // The default size holds until CompactFeature calls placeFrom with a kept place.
    resize(kDefaultSize);
}

void CompactWindow::createLayout()
{
    m_project = namedLabel(this, QStringLiteral("小窗_项目"), {});
    m_project->setMinimumWidth(60);
    // All three buttons call the same methods the keys and the menu use.
    m_takeButton = namedButton(this, QStringLiteral("小窗_取号"), QStringLiteral("取号"));
    m_takeButton->setToolTip(QStringLiteral("按收码页选择的项目和筛选取号（回车）"));
    m_copyCodeButton = namedButton(this, QStringLiteral("小窗_复制验证码"), QStringLiteral("复制验证码"));
    m_copyCodeButton->setToolTip(QStringLiteral("复制最新到达的验证码（Ctrl+C）"));
    m_releaseButton = namedButton(this, QStringLiteral("小窗_释放"), QStringLiteral("释放"));
    m_releaseButton->setToolTip(QStringLiteral("释放选中的号码（Delete）"));
    // The keys belong to the list: buttons never take the focus from it.
    for (QPushButton *button : {m_takeButton, m_copyCodeButton, m_releaseButton})
        button->setFocusPolicy(Qt::NoFocus);

    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("小窗_列表"));
    m_list->setAccessibleName(QStringLiteral("小窗_列表"));
    m_list->setToolTip(QStringLiteral("单击号码复制号码，单击验证码复制验证码\n回车：取号　Ctrl+"
                                      "C：复制最新验证码　Delete：释放选中号码\n右键：复制、释放、拉黑"));
    m_list->setModel(m_lines);
    // Single whole-row selection, so selectedSerial only has to read the first selected row.
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Right clicks go to showMenu instead of a built-in menu.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setWordWrap(false);
    m_list->setShowGrid(false);
    m_list->setAlternatingRowColors(true);
    m_list->verticalHeader()->hide();
    // A fixed 24-pixel row height keeps every line the same size whatever the font.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(24);
    m_list->horizontalHeader()->setHighlightSections(false);
    m_list->horizontalHeader()->setStretchLastSection(true);
    for (int column = 0; column < CompactLinesModel::ColumnCount; ++column) {
        if (kCompactColumnWidths[column] > 0)
            m_list->setColumnWidth(column, kCompactColumnWidths[column]);
    }
    QPalette palette = m_list->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Skin::listText());
    m_list->setPalette(palette);
    // The filter turns Enter, Ctrl+C and Delete on the list into window actions (see eventFilter).
    m_list->installEventFilter(this);
    // Focus given to the window, as openWindow does with setFocus, lands on the list, where the
    // keys work.
    setFocusProxy(m_list);

    m_status = namedLabel(this, QStringLiteral("小窗_状态"), {});

    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    top->addWidget(m_project, 1);
    top->addWidget(m_takeButton);
    top->addWidget(m_copyCodeButton);
    top->addWidget(m_releaseButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 4);
    layout->setSpacing(4);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_status);

    buildMenu();
}

void CompactWindow::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("小窗右键"));
    // Pairs of menu text and handler. The menu shows them in this order, each action calling its
    // member function.
    const std::pair<QString, void (CompactWindow::*)()> items[] = {
        {QStringLiteral("复制号码"), &CompactWindow::copySelectedNumber},
        {QStringLiteral("复制验证码"), &CompactWindow::copySelectedCode},
        {QStringLiteral("释放号码"), &CompactWindow::releaseSelected},
        {QStringLiteral("拉黑号码"), &CompactWindow::blacklistSelected},
    };
    for (const auto &[text, slot] : items)
        connect(m_menu->addAction(text), &QAction::triggered, this, slot);
}

void CompactWindow::connectLayout()
{
    connect(m_takeButton, &QPushButton::clicked, this, &CompactWindow::takeNumber);
    connect(m_copyCodeButton, &QPushButton::clicked, this, &CompactWindow::copyNewestCode);
    connect(m_releaseButton, &QPushButton::clicked, this, &CompactWindow::releaseSelected);
    connect(m_list, &QTableView::clicked, this, &CompactWindow::copyOnClick);
    connect(m_list, &QTableView::customContextMenuRequested, this, &CompactWindow::showMenu);
    connect(m_page, &ReceivePage::projectChosen, this, &CompactWindow::showProject);
    connect(m_summary, &TakenSummary::changed, this, &CompactWindow::showSummary);
}

void CompactWindow::showProject(const QString &name)
{
    // A page with no project chosen shows "未选择" instead of an empty name.
    m_project->setText(QStringLiteral("项目：") + (name.isEmpty() ? QStringLiteral("未选择") : name));
    m_project->setToolTip(m_project->text());
}

void CompactWindow::showSummary()
{
    const TakenSummary::Code newest = m_summary->newestCode();
    // A serial of 0 means no code yet, shown as "无".
    m_status->setText(QStringLiteral("等待 ") + QString::number(m_summary->waitingCount())
        + QStringLiteral(" 个号码　最新验证码：") + (newest.serial ? newest.code : QStringLiteral("无")));
}

QString CompactWindow::geometryText(const QRect &rect)
{
    // The same "x,y,w,h" text placeFrom reads, for example 100,200,380,240.
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

void CompactWindow::placeFrom(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    QRect kept;
    // Any count other than four parts, or any part that is not an integer, leaves kept null.
    // "10,20,380" or "a,b,c,d" both fall to the default place.
    if (parts.size() == 4) {
        bool ok[4] = {};
        kept = QRect(
            parts[0].toInt(&ok[0]), parts[1].toInt(&ok[1]), parts[2].toInt(&ok[2]), parts[3].toInt(&ok[3]));
        if (!(ok[0] && ok[1] && ok[2] && ok[3]))
            kept = {};
    }
    // isValid needs a positive width and height, so a kept 0-width or negative size falls to the
    // default.
    if (kept.isValid()) {
        // The size is held between minimumSizeHint and 4000x3000. A kept "100,100,10,10" grows to
        // the minimum the layout needs.
        kept.setSize(kept.size().expandedTo(minimumSizeHint()).boundedTo(QSize(4000, 3000)));
        // A place kept on a screen that is gone (or a broken value) would open it out of reach.
        for (const QScreen *screen : QGuiApplication::screens()) {
            // The first screen that shows at least 40 by 40 pixels of the kept place accepts it. A
            // place only on a monitor that is no longer connected overlaps none.
            const QRect common = screen->availableGeometry().intersected(kept);
            if (common.width() >= kMinVisibleOnScreen && common.height() >= kMinVisibleOnScreen) {
                setGeometry(kept);
                return;
            }
        }
    }
    resize(kDefaultSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Top right with margins. For a free area from 0 to 1919 wide, x is 1919-380-24 = 1515 and
        // y is 48 below its top.
        move(area.right() - kDefaultSize.width() - 24, area.top() + 48);
    }
}

void CompactWindow::hideEvent(QHideEvent *event)
{
    // Only hides the program makes itself (hide, close) keep the place. Hides reported by the
    // window system, such as minimising, are skipped.
    if (!event->spontaneous())
        emit geometryToKeep(geometryText(geometry()));
    QWidget::hideEvent(event);
}

bool CompactWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Only the list's key presses and shortcut overrides are looked at. Everything else takes the
    // normal path.
    if (watched != m_list || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Matches the platform's copy keys, Ctrl+C on Windows.
    const bool copy = key->matches(QKeySequence::Copy);
    // Delete counts only without modifiers, so Shift+Delete and similar pass through.
    const bool remove = key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier;
    if (!enter && !copy && !remove)
        return QWidget::eventFilter(watched, event);
    // Claimed before any shortcut, and handled here instead of by the view (whose own copy
    // would put the current cell on the clipboard).
    event->accept();
    // Accepting the ShortcutOverride keeps a shortcut from taking the key. The KeyPress that
    // follows then comes back here and does the action.
    if (event->type() == QEvent::ShortcutOverride)
        return true;
    // Held keys are ignored for take and release, so keeping Enter down takes one number, not one
    // per repeat. Repeated copies do no harm.
    if (enter && !key->isAutoRepeat())
        takeNumber();
    else if (copy)
        copyNewestCode();
    else if (remove && !key->isAutoRepeat())
        releaseSelected();
    return true;
}

quint64 CompactWindow::selectedSerial() const
{
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // 0 when nothing is selected. finishSelected treats 0 as no row.
    return rows.isEmpty() ? 0 : m_lines->serialAt(rows.first().row());
}

void CompactWindow::showMenu(const QPoint &pos)
{
    const QModelIndex index = m_list->indexAt(pos);
    // A right click below the last line opens no menu.
    if (!index.isValid())
        return;
    // Selecting the clicked row first makes the menu act on it, not on a row selected before.
    m_list->selectRow(index.row());
    m_menu->popup(m_list->viewport()->mapToGlobal(pos));
}

void CompactWindow::copyOnClick(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const quint64 serial = m_lines->serialAt(index.row());
    // Clicks on the project or countdown columns copy nothing.
    if (index.column() == CompactLinesModel::Phone)
        copyNumber(serial);
    else if (index.column() == CompactLinesModel::Code)
        copyCode(serial);
}

void CompactWindow::copyNumber(quint64 serial)
{
    const QString phone = m_lines->source()->cellOf(serial, TakenNumberModel::Phone);
    // A row with no number leaves the clipboard as it was and shows no balloon.
    if (phone.isEmpty())
        return;
    m_context.prompts->setClipboardText(phone);
    balloon(QStringLiteral("已复制手机号") + phone);
}

void CompactWindow::copyCode(quint64 serial)
{
    const QString code = m_lines->source()->cellOf(serial, TakenNumberModel::Code);
    if (code.isEmpty())
        return;
    m_context.prompts->setClipboardText(code);
    // Marking it seen clears the highlight here and in the tray, which read the same summary.
    m_summary->markSeen(serial);
    balloon(QStringLiteral("成功复制验证码") + code);
}

void CompactWindow::copySelectedNumber()
{
    copyNumber(selectedSerial());
}

void CompactWindow::copySelectedCode()
{
    copyCode(selectedSerial());
}

void CompactWindow::copyNewestCode()
{
    const TakenSummary::Code newest = m_summary->newestCode();
    // Serial 0 is the summary's no-code value: only a balloon, no copy.
    if (newest.serial == 0) {
        balloon(QStringLiteral("暂无验证码"));
        return;
    }
    copyCode(newest.serial);
}

void CompactWindow::takeNumber()
{
    // m_page is a QPointer, so once the page is gone Enter and the take button do nothing.
    if (m_page)
        m_page->acquireNumbers();
}

void CompactWindow::finishSelected(bool blacklist)
{
    const quint64 serial = selectedSerial();
    // Nothing selected (serial 0) sends nothing to the page.
    if (serial != 0 && m_page)
        m_page->finishRow(serial, blacklist ? OrderAction::Blacklist : OrderAction::Release);
}

void CompactWindow::releaseSelected()
{
    finishSelected(false);
}

void CompactWindow::blacklistSelected()
{
    finishSelected(true);
}

void CompactWindow::balloon(const QString &text)
{
    // The balloon appears by this window because of the name property set in the constructor.
    m_context.prompts->balloonTip(this, text);
}

} // namespace vq
