#pragma once

#include "session/AppContext.h"

#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vq {

class PagedLoader;
class PagedListView;
struct PagedResult;

// Page "充值" of the buyer console: card-secret recharge, its records and the purchase links.
// Every request runs on a worker; the two lists share one place, the one loaded last shows.
class RechargePage final : public QWidget
{
    Q_OBJECT
public:
    explicit RechargePage(const AppContext &context, QWidget *parent = nullptr);

    // "积分充值": redeems the text of "积分充值卡密" (the placeholder too, as the platform
    // expects); the button stays disabled until the answer is shown.
    void redeem();
    // "充值记录": the records of redeemed card secrets into "充值记录列表".
    void loadRechargeRecords();
    // Loads the card-secret purchase links (menu "卡密充值").
    void loadPurchaseLinks();
    // Opens the purchase link of a row of "卡密链接框" in the browser, when it is a web address.
    void openPurchaseLink(int row);

    PagedLoader *recordsLoader() const { return m_recordsLoader; }
    PagedLoader *linksLoader() const { return m_linksLoader; }
    PagedListView *linksView() const { return m_linksView; }
    QMenu *linkMenu() const { return m_linkMenu; }

signals:
    // A redemption was answered (whatever the answer): the balance is worth asking again.
    void redeemAnswered(bool succeeded);

private:
    void createLayout();
    void connectLayout();
    void showRecords(bool records);

    AppContext m_context;
    QLineEdit *m_cardSecret = nullptr;
    QPushButton *m_redeemButton = nullptr;
    QPushButton *m_recordsButton = nullptr;
    QPushButton *m_linksButton = nullptr;
    PagedLoader *m_recordsLoader = nullptr;
    PagedLoader *m_linksLoader = nullptr;
    PagedListView *m_recordsView = nullptr;
    PagedListView *m_linksView = nullptr;
    QMenu *m_linkMenu = nullptr;
    QAction *m_openAction = nullptr;
};

} // namespace vq
