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

// Tab "缺卡需求" of the merchant console: the buyers' card-shortage demands, paged; dock to
// one, leave it again, or mark its project as not doing.
class DemandHallPage final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kSearchPlaceholder = QStringLiteral("搜索的ID");

    explicit DemandHallPage(const AppContext &context, QWidget *parent = nullptr);

    PagedLoader *loader() const { return m_loader; }
    PagedListView *listView() const { return m_view; }
    QMenu *rowMenu() const { return m_menu; }

    // "搜索/刷新", "需求列表", the console's "缺卡大厅": page 1 (the newest load wins).
    void search();
    void dockSelected(); // "我要对接"
    void leaveSelected(); // "我要退出"
    void notDoingSelected(); // "设置不做(对接专用)"

signals:
    // The reply of an action was shown (or it was refused locally).
    void actionAnswered();

private:
    void message(const QString &text);

    AppContext m_context;
    QLineEdit *m_search = nullptr;
    QPushButton *m_searchButton = nullptr;
    PagedLoader *m_loader = nullptr;
    PagedListView *m_view = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_listAction = nullptr;
    QAction *m_dockAction = nullptr;
    QAction *m_notDoingAction = nullptr;
    QAction *m_leaveAction = nullptr;
};

} // namespace vq
