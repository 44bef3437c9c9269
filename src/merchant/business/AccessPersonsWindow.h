#pragma once

#include "session/AppContext.h"

#include <QWidget>

class QAction;
class QMenu;

namespace vq {

class PagedLoader;
class PagedListView;

// The users who joined one dedicated channel, with "刷新" and "移除". Keeps the docking code
// it was opened with.
class AccessPersonsWindow final : public QWidget
{
    Q_OBJECT
public:
    AccessPersonsWindow(const AppContext &context, const QString &dockingCode, QWidget *parent = nullptr);

    const QString &dockingCode() const { return m_dockingCode; }
    PagedLoader *loader() const { return m_loader; }
    PagedListView *listView() const { return m_view; }
    QMenu *rowMenu() const { return m_menu; }

    void refresh();
    void removeSelected();

private:
    AppContext m_context;
    QString m_dockingCode;
    PagedLoader *m_loader = nullptr;
    PagedListView *m_view = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_refreshAction = nullptr;
    QAction *m_removeAction = nullptr;
};

} // namespace vq
