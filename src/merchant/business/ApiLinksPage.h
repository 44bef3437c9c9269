/*
 * Declares the console page for API links. A tab widget splits it into a generation side and a
 * list of links already made. Each side has its own paged loader, paged list view, tick proxy
 * model and row menu. The generation side adds a keyword box, two radio buttons, amount and bound
 * fields with their labels, and a generate button. The links side adds a phone filter with a
 * search button and a new-keyword field with an update button. The accessors hand these parts out,
 * and the public methods are what the buttons, menus and the console's header button call.
 */
#pragma once

#include "session/AppContext.h"

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace vq {

class LoadingWindow;
class PagedLoader;
class PagedListView;
class TickProxyModel;
class UploadTableModel;

// Tab "API链接" of the merchant console: links generated for numbers of the upload table
// ("生成API") and the links already made ("我的链接").
class ApiLinksPage final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kPhonePlaceholder = QStringLiteral("手机号");

    // The upload table is passed as a pointer and kept; its numbers are what the generation side
    // offers for links.
    ApiLinksPage(const AppContext &context, UploadTableModel *uploadTable, QWidget *parent = nullptr);

    PagedLoader *candidateLoader() const { return m_candidateLoader; }
    PagedListView *candidateView() const { return m_candidateView; }
    TickProxyModel *candidateTicks() const { return m_candidateTicks; }
    PagedLoader *linkLoader() const { return m_linkLoader; }
    PagedListView *linkView() const { return m_linkView; }
    TickProxyModel *linkTicks() const { return m_linkTicks; }
    QMenu *candidateMenu() const { return m_candidateMenu; }
    QMenu *linkMenu() const { return m_linkMenu; }
    const QString &selectedLinkId() const { return m_selectedLinkId; }
    LoadingWindow *loadingWindow() const { return m_loading; }

    // The header button "API": a fresh snapshot of the upload table.
    void open();
    void generate();
    void searchLinks();
    void selectLink(int row);
    void updateKeyword();
    void copyLinks(bool withPrice);
    void openLink(int row);

private:
    // The two builders make the widgets of the generation tab and the links tab that m_tabs holds.
    QWidget *createGeneratePage();
    QWidget *createLinksPage();
    void message(const QString &text);
    QString linkText(int row, int column) const;

    // Held by value, so the page keeps its own copy of the context given to the constructor.
    AppContext m_context;
    UploadTableModel *m_uploadTable;
    QTabWidget *m_tabs = nullptr;

    PagedLoader *m_candidateLoader = nullptr;
    PagedListView *m_candidateView = nullptr;
    TickProxyModel *m_candidateTicks = nullptr;
    QMenu *m_candidateMenu = nullptr;
    QPlainTextEdit *m_keyword = nullptr;
    QRadioButton *m_monthly = nullptr;
    QRadioButton *m_perUse = nullptr;
    QLabel *m_amountLabel = nullptr;
    QLineEdit *m_amount = nullptr;
    QLabel *m_boundLabel = nullptr;
    QLineEdit *m_bound = nullptr;
    QPushButton *m_generateButton = nullptr;

    PagedLoader *m_linkLoader = nullptr;
    PagedListView *m_linkView = nullptr;
    TickProxyModel *m_linkTicks = nullptr;
    QMenu *m_linkMenu = nullptr;
    QLineEdit *m_phoneFilter = nullptr;
    QPushButton *m_searchButton = nullptr;
    QLineEdit *m_newKeyword = nullptr;
    QPushButton *m_updateButton = nullptr;
    QString m_selectedLinkId;
    LoadingWindow *m_loading = nullptr;
};

} // namespace vq
