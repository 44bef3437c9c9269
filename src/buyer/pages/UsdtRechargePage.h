#pragma once

#include "session/AppContext.h"

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace vq {

// Page "USDT充值" of the buyer console: the deposit notice and the USDT payment address with
// its copy button.
class UsdtRechargePage final : public QWidget
{
    Q_OBJECT
public:
    explicit UsdtRechargePage(const AppContext &context, QWidget *parent = nullptr);

    // "复制支付地址": the text of "编辑框_USDT支付key" to the clipboard.
    void copyPaymentAddress();

    static QString noticeText();

private:
    AppContext m_context;
    QLineEdit *m_amount = nullptr;
    QLineEdit *m_address = nullptr;
};

} // namespace vq
