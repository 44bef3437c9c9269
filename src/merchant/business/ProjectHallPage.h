#pragma once

#include "session/AppContext.h"

#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

namespace vq {

class PagedLoader;
class PagedListView;

// Tab "项目列表" of the merchant console: the project hall with the merchant's price and the
// developer's share, the not-doing list, and the creation of a dedicated channel from a
// project. Loads run through the shared paged-list facility; the newest load wins.
class ProjectHallPage final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kSearchPlaceholder = QStringLiteral("搜索的名称或ID");
    // The hall asks for this many projects a page, so it counts its pages with it too.
    static inline const QString kHallPageSize = QStringLiteral("150");

    explicit ProjectHallPage(const AppContext &context, QWidget *parent = nullptr);

    PagedLoader *loader() const { return m_loader; }
    PagedListView *listView() const { return m_view; }
    QMenu *rowMenu() const { return m_menu; }

    void search(int page);
    void loadNotDoing();
    void setNotDoing(bool notDoing);
    void createChannel();

signals:
    // "我的专属": the console shows its own dedicated channels.
    void ownChannelsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class LoadKind { Search, NotDoing };

    void createLayout();
    void connectLayout();
    void message(const QString &text);

    AppContext m_context;
    PagedLoader *m_loader = nullptr;
    PagedListView *m_view = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_notDoingButton = nullptr;
    QPushButton *m_ownChannelsButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_refreshAction = nullptr;
    QAction *m_createAction = nullptr;
    QAction *m_setNotDoingAction = nullptr;
    QAction *m_unsetNotDoingAction = nullptr;
    LoadKind m_lastLoad = LoadKind::Search;
};

} // namespace vq
