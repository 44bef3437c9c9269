#pragma once

#include "session/AppContext.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vq {

class AccessPersonsWindow;
class PagedLoader;
class PagedListView;

// Tab "专属列表" of the merchant console: the merchant's dedicated channels, searched and
// paged through the shared paged-list facility, with the row menu "专属管理列表".
class ChannelManagementPage final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kSearchPlaceholder = QStringLiteral("搜索的名称");

    explicit ChannelManagementPage(const AppContext &context, QWidget *parent = nullptr);

    PagedLoader *loader() const { return m_loader; }
    PagedListView *listView() const { return m_view; }
    QMenu *rowMenu() const { return m_menu; }
    // The window of the users who joined this channel, if open.
    AccessPersonsWindow *accessPersonsWindow(const QString &dockingCode) const;

    void search(int page);
    void loadOwnChannels();
    void refresh();
    void copyDockingCode();
    void deleteChannel();
    void togglePublic();
    void changePrice();
    void toggleInvitations();
    void showAccessPersons();
    void makePrivateKey();

private:
    void createLayout();
    void connectLayout();
    void message(const QString &text);
    void balloon(const QString &text);
    // Posts a channel action for the selected row; false (and nothing sent) with no row.
    void postRowAction(QAction *trigger, const QString &path, const QList<QPair<QString, QString>> &before,
        const QList<QPair<QString, QString>> &after = {});

    AppContext m_context;
    PagedLoader *m_loader = nullptr;
    PagedListView *m_view = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_ownButton = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_copyAction = nullptr;
    QAction *m_refreshAction = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_publicAction = nullptr;
    QAction *m_accessAction = nullptr;
    QAction *m_inviteAction = nullptr;
    QAction *m_keyAction = nullptr;
    QAction *m_priceAction = nullptr;
    bool m_ownList = false; // the load in flight lists all own channels (no invitation column)
    QMap<QString, QPointer<AccessPersonsWindow>> m_accessWindows;
};

} // namespace vq
