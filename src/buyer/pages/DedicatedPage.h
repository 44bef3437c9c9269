#pragma once

#include "session/AppContext.h"

#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vq {

class LoadingWindow;
class PagedLoader;
class PagedListView;
struct PagedResult;

// Page "专属" of the buyer console: search the public dedicated channels page by page, list
// the buyer's own ones, join by docking code and leave. Both lists fill "用户专属列表"
// through one paged loader, so the newest load wins and rows never mix.
class DedicatedPage final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kSearchPlaceholder = QStringLiteral("搜索的名称");
    static inline const QString kCodePlaceholder = QStringLiteral("对接码");

    explicit DedicatedPage(const AppContext &context, QWidget *parent = nullptr);

    PagedLoader *loader() const { return m_loader; }
    PagedListView *listView() const { return m_view; }
    QMenu *rowMenu() const { return m_menu; }

    void loadPublicChannels(int page);
    void loadMyChannels();
    void refresh();
    void joinTyped();
    void copySelectedCode();
    void joinSelected();
    void leaveSelected();
    void joinByInput();

private:
    enum class LoadKind { Public, Own };

    void createLayout();
    void connectLayout();
    void onLoaded(const PagedResult &result);
    void onRefused(const PagedResult &result);
    // Join or leave with a code; `byMessageBox` shows the outcome in a message box instead
    // of the balloon. Success reloads the own channels.
    template <typename Trigger>
    void changeMembership(Trigger *trigger, const QString &code, bool join, bool byMessageBox);
    void message(const QString &text);
    void balloon(const QString &text);

    AppContext m_context;
    PagedLoader *m_loader = nullptr;
    PagedListView *m_view = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_myButton = nullptr;
    QLineEdit *m_code = nullptr;
    QPushButton *m_joinButton = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_refreshAction = nullptr;
    QAction *m_copyAction = nullptr;
    QAction *m_joinAction = nullptr;
    QAction *m_leaveAction = nullptr;
    QAction *m_joinInputAction = nullptr;
    LoadingWindow *m_loading = nullptr;
    LoadKind m_kind = LoadKind::Public;
};

} // namespace vq
