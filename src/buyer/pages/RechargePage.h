#pragma once

#include <QWidget>

namespace vq {

// Page "充值" of the buyer console: card-secret recharge, its records and the purchase links.
class RechargePage final : public QWidget
{
    Q_OBJECT
public:
    explicit RechargePage(QWidget *parent = nullptr);

    // Loads the card-secret purchase links (menu "卡密充值").
    void loadPurchaseLinks();
};

} // namespace vq
