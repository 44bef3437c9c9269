#pragma once

#include "session/AppContext.h"

#include <QWidget>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vq {

class PagedLoader;
class PagedListView;

// Page "缺卡" of the buyer console: find the project, post a card-shortage demand for it,
// list the buyer's demands and delete one.
class ShortagePage final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kRemarkPlaceholder = QStringLiteral("需求备注");

    explicit ShortagePage(const AppContext &context, QWidget *parent = nullptr);

    PagedLoader *loader() const { return m_loader; }
    PagedListView *listView() const { return m_view; }
    QMenu *rowMenu() const { return m_menu; }

    void searchProject();
    void publishDemand();
    void loadDemands();
    void copySelectedCode();
    void deleteSelected();

signals:
    // The project search has filled "组合框_专属搜索".
    void projectsSearched();
    // The reply of a posted demand was shown.
    void demandAnswered();
    // The reply of a deletion was shown.
    void deleteAnswered();

private:
    void createLayout();
    void connectLayout();
    void message(const QString &text);

    AppContext m_context;
    PagedLoader *m_loader = nullptr;
    PagedListView *m_view = nullptr;
    QLineEdit *m_projectSearch = nullptr;
    QPushButton *m_projectSearchButton = nullptr;
    QComboBox *m_projects = nullptr;
    QComboBox *m_cardType = nullptr;
    QLineEdit *m_reward = nullptr;
    QLineEdit *m_quantity = nullptr;
    QLineEdit *m_remark = nullptr;
    QPushButton *m_publishButton = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_loadAction = nullptr;
    QAction *m_copyAction = nullptr;
    QAction *m_deleteAction = nullptr;
    quint64 m_searchGeneration = 0;
};

} // namespace vq
