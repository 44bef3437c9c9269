#pragma once

#include "account/records/RecordQuery.h"
#include "session/AppContext.h"

#include <QWidget>

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vq {

class PagedListView;

// The record query of either console: phone and project filters, three state flags,
// "获取记录" and the paged list. The filters are read from the controls at every load.
class RecordPanel final : public QWidget
{
    Q_OBJECT
public:
    RecordPanel(RecordSide side, const AppContext &context, QWidget *parent = nullptr);

    void loadPage(int page);
    RecordFilters filters() const;

    PagedListView *listView() const { return m_view; }
    QMenu *rowMenu() const { return m_menu; } // buyer only; null for a merchant

private:
    RecordSide m_side;
    AppContext m_context;
    QLineEdit *m_phone = nullptr;
    QLineEdit *m_project = nullptr;
    QCheckBox *m_success = nullptr;
    QCheckBox *m_released = nullptr;
    QCheckBox *m_blacklisted = nullptr;
    QPushButton *m_load = nullptr;
    PagedListView *m_view = nullptr;
    QMenu *m_menu = nullptr;
};

} // namespace vq
