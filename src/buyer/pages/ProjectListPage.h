/*
 * Declares the catalogue page; its accessors hand out the loader, list view and row menu so other
 * code can drive or inspect them.
 */
#pragma once

#include "session/AppContext.h"

#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

namespace vq {

class LoadingWindow;
class PagedLoader;
class PagedListView;

// Page "项目列表" of the buyer console: the project catalogue: search, favourites and paging.
// Loads run on workers through the shared paged-list facility; the newest load wins.
class ProjectListPage final : public QWidget
{
    Q_OBJECT
public:
    // Also the value the page guard compares against: while the box holds exactly this text,
    // catalogue loads are refused.
    static inline const QString kSearchPlaceholder = QStringLiteral("搜索的名称或ID");

    explicit ProjectListPage(const AppContext &context, QWidget *parent = nullptr);

    PagedLoader *loader() const { return m_loader; }
    PagedListView *listView() const { return m_view; }
    QMenu *rowMenu() const { return m_menu; }

    void loadProjectPage(int page);
    void loadFavourites();
    void refresh();
    void addFavourite();
    void removeFavourite();

private:
    // Which kind of load started last; it selects the completion and refusal messages.
    enum class LoadKind { Catalogue, Favourites };

    void createLayout();
    void connectLayout();
    void changeFavourite(QAction *trigger, bool add);
    void onLoaded();
    void onRefused(const QString &message);
    void message(const QString &text);
    void balloon(const QString &text);

    AppContext m_context;
    PagedLoader *m_loader = nullptr;
    PagedListView *m_view = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_favouritesButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_refreshAction = nullptr;
    QAction *m_addAction = nullptr;
    QAction *m_removeAction = nullptr;
    LoadingWindow *m_loading = nullptr;
    LoadKind m_lastLoad = LoadKind::Catalogue;
};

} // namespace vq
