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

// The intermediary's window ("中介系统"): dedicated channels open for invitations, paged;
// create an invitation for one at an own price, or join a private invitation by its key.
// Modeless; closing it discards its contents.
class IntermediaryWindow final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kSearchPlaceholder = QStringLiteral("搜索的名称");

    explicit IntermediaryWindow(const AppContext &context, QWidget *parent = nullptr);

    // Shows the owner's window, made on first use (a closed one is gone).
    static IntermediaryWindow *open(QWidget *owner, const AppContext &context);

    PagedLoader *loader() const { return m_loader; }
    PagedListView *listView() const { return m_view; }
    QMenu *rowMenu() const { return m_menu; }

    void search(); // "搜索", "刷新": page 1
    void createInvitation(); // "创建邀请"
    void joinPrivate(); // "加入私密邀请(...)"

signals:
    void actionAnswered();

private:
    void message(const QString &text);

    AppContext m_context;
    QLineEdit *m_search = nullptr;
    QPushButton *m_searchButton = nullptr;
    PagedLoader *m_loader = nullptr;
    PagedListView *m_view = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_refreshAction = nullptr;
    QAction *m_createAction = nullptr;
    QAction *m_joinAction = nullptr;
};

} // namespace vq
