#pragma once

// Steps on the receive page shared by the buyer's tests: choose a project through the page's
// search, take numbers, deliver a code and let the poller see it.
#include "BuyerFixture.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/UserConsole.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace vq::test {

inline bool chooseProject(UserConsole *console, const QString &search, const QString &name)
{
    auto *box = findControl<QLineEdit>(console, "项目列表搜索1");
    auto *combo = findControl<QComboBox>(console, "收码_项目列表");
    auto *button = findControl<QPushButton>(console, "项目列表搜索按钮4");
    box->setText(search);
    QTest::mouseClick(button, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return button->isEnabled() && combo->count() > 0; }))
        return false;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).contains(QStringLiteral("]") + name + QStringLiteral("-价格："))) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// Takes numbers with "获取号码", `count` typed as it stands, and waits until the run is over.
inline bool takeNumbers(UserConsole *console, const QString &count)
{
    findControl<QLineEdit>(console, "编辑框_取号_获取数量")->setText(count);
    auto *button = findControl<QPushButton>(console, "获取号码");
    QTest::mouseClick(button, Qt::LeftButton);
    return QTest::qWaitFor([&] { return button->isEnabled(); }, 10000);
}

inline bool takeNumbers(UserConsole *console, int count)
{
    return takeNumbers(console, QString::number(count));
}

// The emulator gets an SMS for the row's number; the poller asks until the row has its code.
inline bool deliverCode(BuyerFixture &fx, TakenNumberModel *model, int row, const QString &code)
{
    const QString phone = model->cell(row, TakenNumberModel::Phone);
    if (!fx.sim()
             .control()
             .deliverSms(phone, QStringLiteral("【QQ】验证码 ") + code + QStringLiteral("，5分钟内有效"))
             .matched)
        return false;
    // One scan at most: each poll's result is posted before the worker sleeps (or parks) again.
    for (int polls = 0; polls < model->rowCount() + 1; ++polls) {
        if (!fx.pollOnce())
            return false;
        if (!QTest::qWaitFor(
                [&] { return fx.clock().sleepers() == 1 || model->waitingRows()->idleWaiters() == 1; }))
            return false;
        QCoreApplication::processEvents();
        if (model->cell(row, TakenNumberModel::Code) == code)
            return true;
    }
    return false;
}

} // namespace vq::test
