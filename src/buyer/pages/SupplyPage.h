#pragma once

#include "session/AppContext.h"

#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vq {

class PagedListView;
class PagedLoader;
class PagedModel;

// Page "供卡" of the buyer console: the hall's channels that have cards now, searched on the
// platform's web site (the supply-search settings), and joining one from the row menu.
class SupplyPage final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kSearchPlaceholder = QStringLiteral("搜索的名称或ID");

    explicit SupplyPage(const AppContext &context, QWidget *parent = nullptr);

    PagedModel *model() const { return m_model; }
    PagedListView *listView() const { return m_view; }
    QMenu *rowMenu() const { return m_menu; }

    void search();
    void joinSelected();
    void copySelectedCode();

signals:
    // A search has filled the list (or left it empty).
    void searched();

private:
    void createLayout();
    void connectLayout();
    void balloon(const QString &text);

    AppContext m_context;
    PagedModel *m_model = nullptr;
    PagedLoader *m_loader = nullptr;
    PagedListView *m_view = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_searchButton = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_joinAction = nullptr;
    QAction *m_copyAction = nullptr;
};

} // namespace vq
