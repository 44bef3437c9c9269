#pragma once

#include "session/AppContext.h"

#include <QWidget>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vq {

class LoadingWindow;
class PagedLoader;
class PagedListView;

// Tab "卡密转换" of the merchant console: have the platform issue vouchers, list the unused
// or used ones, copy the unused ones, and submit a sales link with its amount for review.
class CardSecretPage final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kBadAmountText = QStringLiteral("请输入正确的金额");
    static inline const QString kNothingToCopyText = QStringLiteral("没有可复制的未使用卡密");

    explicit CardSecretPage(const AppContext &context, QWidget *parent = nullptr);

    PagedLoader *loader() const { return m_loader; }
    PagedListView *listView() const { return m_view; }
    LoadingWindow *loadingWindow() const { return m_loading; }
    QMenu *rowMenu() const { return m_menu; }

    void issue(); // "生成卡密"
    void listVouchers(bool used); // "未使用卡密" / "已使用卡密"
    void copyUnused(); // "复制未使用卡密"
    void submitLink(); // "提交"

signals:
    // The reply of a generation or a submission was shown (or it was refused locally).
    void actionAnswered();

private:
    QWidget *buildLinkGroup();
    QWidget *buildIssueGroup();

    AppContext m_context;
    QLineEdit *m_link = nullptr;
    QLineEdit *m_amount = nullptr;
    QPushButton *m_submit = nullptr;
    QLineEdit *m_number = nullptr;
    QComboBox *m_value = nullptr;
    QLineEdit *m_prefix = nullptr;
    QLineEdit *m_digits = nullptr;
    QPushButton *m_issue = nullptr;
    QPushButton *m_listUnused = nullptr;
    QPushButton *m_listUsed = nullptr;
    PagedLoader *m_loader = nullptr;
    PagedListView *m_view = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_copyAction = nullptr;
    LoadingWindow *m_loading = nullptr;
};

} // namespace vq
