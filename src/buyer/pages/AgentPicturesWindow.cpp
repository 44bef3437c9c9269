/*
 * Paints two sample screens into pixmaps entirely in code, at the sizes fixed in the header, and
 * shows them side by side in a fixed-size modal dialog. Both painters share drawTable, and
 * sampleRows fills its rows from plain index arithmetic, so every run draws the same content. Each
 * constructed window paints both pictures afresh.
 */
#include "buyer/pages/AgentPicturesWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace vq {

namespace {

const QColor kInk(38, 39, 45);
const QColor kLine(214, 217, 224);
const QColor kAccent(41, 98, 180);

// Draws a header band and then as many data rows as fit. Columns have equal width, so headers must
// not be empty. Cells beyond the header count are dropped.
void drawTable(QPainter &p, const QRect &area, const QStringList &headers, const QList<QStringList> &rows)
{
    const int rowHeight = 26;
    // Integer division: the back-end table is 470 wide with 4 headers, giving 117 per column and 2
    // pixels left over at the right.
    const int columnWidth = area.width() / int(headers.size());
    p.fillRect(QRect(area.left(), area.top(), area.width(), rowHeight), QColor(240, 242, 246));
    p.setPen(kInk);
    for (int c = 0; c < headers.size(); ++c)
        p.drawText(QRect(area.left() + c * columnWidth + 8, area.top(), columnWidth - 8, rowHeight),
            Qt::AlignVCenter | Qt::AlignLeft, headers.at(c));
    for (int r = 0; r < rows.size(); ++r) {
        const int top = area.top() + (r + 1) * rowHeight;
        // A row is drawn only if it ends at or above area.bottom(), which for a QRect is top +
        // height - 1. In the back-end picture the area spans 140 to 490: row 11 starts at 452 and
        // ends at 478, but row 12 would end at 504, so 12 of the 13 rows appear. In the client
        // picture the bottom is 503 and all 14 rows fit; the last one ends at 502.
        if (top + rowHeight > area.bottom())
            break;
        p.setPen(kLine);
        p.drawLine(area.left(), top, area.right(), top);
        p.setPen(kInk);
        for (int c = 0; c < rows.at(r).size() && c < headers.size(); ++c)
            p.drawText(QRect(area.left() + c * columnWidth + 8, top, columnWidth - 8, rowHeight),
                Qt::AlignVCenter | Qt::AlignLeft, rows.at(r).at(c));
    }
    p.setPen(kLine);
    p.setBrush(Qt::NoBrush);
    // Shrinking by one pixel keeps the right and bottom border lines inside the area.
    p.drawRect(area.adjusted(0, 0, -1, -1));
}

// Rows are numbered from 1. For the back end, the balance is i*13 % 90 + 10, so it stays between
// 10 and 99, and every fourth row is marked frozen. For i = 4 that is user1148, 62.00 and frozen.
// For the client, the long long keeps 3800000000 + i*7919 from overflowing int; i = 1 gives
// 13800007919. In the third column % binds before +, and for i up to 14 the product stays below
// 899999, so i = 1 gives 104271.
QList<QStringList> sampleRows(int count, bool backEnd)
{
    QList<QStringList> rows;
    for (int i = 1; i <= count; ++i) {
        const QString n = QString::number(i);
        if (backEnd)
            rows.append({n, QStringLiteral("user") + QString::number(1000 + i * 37),
                QString::number(i * 13 % 90 + 10) + QStringLiteral(".00"), i % 4 ? QStringLiteral("正常")
                                                                                 : QStringLiteral("冻结")});
        else
            rows.append({n, QStringLiteral("1") + QString::number(3800000000LL + i * 7919),
                QString::number(100000 + i * 4271 % 899999), QStringLiteral("0.40")});
    }
    return rows;
}

} // namespace

// Draws a dark side menu 130 wide with item 1 highlighted, a top bar titled after that item, three
// summary cards 146 wide spaced 158 apart, and the user table below them.
QPixmap AgentPicturesWindow::backEndPicture()
{
    QPixmap pixmap(kBackEndSize);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = pixmap.width();
    const int h = pixmap.height();
    // Side menu
    p.fillRect(QRect(0, 0, 130, h), QColor(36, 44, 61));
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 0, 130, 46), Qt::AlignCenter, QStringLiteral("代理管理端"));
    font.setBold(false);
    p.setFont(font);
    const QStringList menu{QStringLiteral("控制台"), QStringLiteral("用户管理"), QStringLiteral("项目价格"),
        QStringLiteral("充值渠道"), QStringLiteral("提现审核"), QStringLiteral("API文档"), QStringLiteral("系统设置")};
    for (int i = 0; i < menu.size(); ++i) {
        const QRect item(0, 56 + i * 36, 130, 36);
        if (i == 1)
            p.fillRect(item, kAccent);
        p.setPen(i == 1 ? Qt::white : QColor(190, 196, 208));
        p.drawText(item.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, menu.at(i));
    }
    // Top bar and summary cards
    p.fillRect(QRect(130, 0, w - 130, 46), QColor(248, 249, 251));
    p.setPen(kInk);
    p.drawText(QRect(146, 0, 300, 46), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("用户管理"));
    const QStringList cards{QStringLiteral("用户总数"), QStringLiteral("今日取号"), QStringLiteral("今日充值")};
    const QStringList values{QStringLiteral("1,286"), QStringLiteral("9,432"), QStringLiteral("3,150.00")};
    for (int i = 0; i < cards.size(); ++i) {
        const QRect card(146 + i * 158, 60, 146, 64);
        p.setPen(kLine);
        p.setBrush(QColor(250, 251, 253));
        p.drawRoundedRect(card, 4, 4);
        p.setPen(QColor(110, 114, 124));
        p.drawText(card.adjusted(12, 8, 0, 0), Qt::AlignTop | Qt::AlignLeft, cards.at(i));
        // The value text uses an 18-pixel font, which is then set back to 13, so the next card's
        // caption is drawn at the normal size.
        font.setPixelSize(18);
        p.setFont(font);
        p.setPen(kAccent);
        p.drawText(card.adjusted(12, 0, 0, -8), Qt::AlignBottom | Qt::AlignLeft, values.at(i));
        font.setPixelSize(13);
        p.setFont(font);
    }
    // This area leaves a 16-pixel margin at the right and at the bottom: 146 + 470 = 616 of 632,
    // and 140 + 351 = 491 of 507.
    drawTable(p, QRect(146, 140, w - 162, h - 156),
        {QStringLiteral("序号"), QStringLiteral("用户名"), QStringLiteral("余额"), QStringLiteral("状态")},
        sampleRows(13, true));
    return pixmap;
}

QPixmap AgentPicturesWindow::clientPicture()
{
    QPixmap pixmap(kClientSize);
    pixmap.fill(QColor(246, 247, 250));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = pixmap.width();
    const int h = pixmap.height();
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    // Title bar and tabs
    p.fillRect(QRect(0, 0, w, 30), kAccent);
    p.setPen(Qt::white);
    p.drawText(QRect(12, 0, w, 30), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("代理平台-用户端"));
    const QStringList tabs{QStringLiteral("收码"), QStringLiteral("项目列表"), QStringLiteral("充值"),
        QStringLiteral("记录"), QStringLiteral("提现")};
    for (int i = 0; i < tabs.size(); ++i) {
        const QRect tab(8 + i * 78, 38, 74, 26);
        p.setPen(kLine);
        p.setBrush(i == 0 ? Qt::white : QColor(236, 238, 243));
        p.drawRect(tab);
        p.setPen(kInk);
        p.drawText(tab, Qt::AlignCenter, tabs.at(i));
    }
    // Project row
    p.setPen(kLine);
    p.setBrush(Qt::white);
    p.drawRect(QRect(8, 74, w - 120, 28));
    p.setPen(kInk);
    p.drawText(QRect(16, 74, w - 130, 28), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("[1024]示例项目-价格：0.40"));
    p.setBrush(kAccent);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(w - 104, 74, 96, 28), 4, 4);
    p.setPen(Qt::white);
    p.drawText(QRect(w - 104, 74, 96, 28), Qt::AlignCenter, QStringLiteral("获取号码"));
    p.setBrush(Qt::white);
    // The background is grey and drawTable fills only its header band, so the table area is
    // painted white first.
    p.fillRect(QRect(8, 112, w - 16, h - 120), Qt::white);
    drawTable(p, QRect(8, 112, w - 16, h - 120),
        {QStringLiteral("序号"), QStringLiteral("手机号"), QStringLiteral("验证码"), QStringLiteral("价格")},
        sampleRows(14, false));
    return pixmap;
}

// The fixed width fits the layout exactly: a 12 margin, a 632 picture, a 12 spacing, a 632 picture
// and a 12 margin make 1300. Each picture sits in a label fixed to the pixmap's size, so it is
// never scaled; its caption sits above it in the same column.
AgentPicturesWindow::AgentPicturesWindow(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AgentPicturesWindow"));
    setWindowTitle(QStringLiteral("查看图片"));
    setModal(true);
    setFixedSize(kWindowSize);

    const auto picture = [this](const char *caption, const QPixmap &pixmap, int column, QGridLayout *grid) {
        auto *label = new QLabel(QString::fromUtf8(caption), this);
        label->setObjectName(QString::fromUtf8(caption));
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        auto *box = new QLabel(this);
        box->setObjectName(QString::fromUtf8(caption) + QStringLiteral("_图片"));
        box->setAccessibleName(QString::fromUtf8(caption));
        box->setFixedSize(pixmap.size());
        box->setPixmap(pixmap);
        box->setFrameShape(QFrame::NoFrame);
        grid->addWidget(label, 0, column);
        grid->addWidget(box, 1, column, Qt::AlignTop | Qt::AlignHCenter);
    };
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setHorizontalSpacing(12);
    picture("后端界面", backEndPicture(), 0, grid);
    picture("客户端界面", clientPicture(), 1, grid);
    // The picture row takes any spare height, so the captions stay snug at the top.
    grid->setRowStretch(1, 1);
}

} // namespace vq
