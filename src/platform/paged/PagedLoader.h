#pragma once

#include "platform/ApiClient.h"
#include "platform/FormBody.h"
#include "platform/paged/PagedModel.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stop_token>

namespace vq {

// One request of a list: the path and the whole body (token, filters, sign, page, limit in the
// endpoint's order). Built on the GUI thread from the controls as they are now.
struct PagedRequest
{
    QString path;
    FormBody body;
};

// What a load read from its reply (made on the worker, applied on the GUI thread).
struct PagedResult
{
    bool succeeded = false; // "code" reads "0"
    QString raw; // the reply text; empty when no reply came
    QString message; // "msg"
    qint64 count = 0; // "count"; 0 when missing
    QList<QStringList> rows; // one text per non-serial column
    int skipped = 0; // records a fetch left out because a field did not read
};

class JsonDoc;

// Which "code" makes a list reply a success: what ReplyEnvelope::succeeded takes; only the
// number 0 (lists whose platform side answers other codes with rows of another shape); or
// any code at all (lists that show whatever "data" holds: only a reply that is no JSON
// document, or none, fails).
enum class ReplyCodeRule { Usual, NumberZeroOnly, AnyCode };

// Makes the texts of one row (one per non-serial column) from element `element` of the
// reply ("data[3"), for lists whose cells combine several fields. Runs on the worker.
using PagedRowReader = std::function<QStringList(const JsonDoc &doc, const QString &element)>;

// Reads "code", "msg", "count" and each element of "data": by the columns' suffixes, or by
// `rowReader` when one is given.
PagedResult readPagedReply(const QString &replyText, const PagedColumns &columns,
    ReplyCodeRule rule = ReplyCodeRule::Usual, const PagedRowReader &rowReader = {});

// Loads a paged list: runs the request on the shared worker pool, fills the model in one
// batch on the GUI thread and keeps the page label by the PagedList rule. Only the newest
// load touches the rows and the label: each load takes a generation number and stops the
// one before it. No widgets here; the view side is PagedListView.
//
// Usage (a page):
//   auto *loader = new PagedLoader(model, this);
//   loader->setPageRequest([this](int page) {
//       FormBody body = api.withToken();                  // filters read from the controls
//       body.add("s", ...).add("sign", api.sign())
//           .add("page", QString::number(page)).add("limit", pageSize);
//       return PagedRequest{"/api/user/itemlist", body};
//   });
//   connect(loader, &PagedLoader::loaded, ...);   // e.g. balloon "刷新完毕"
//   connect(loader, &PagedLoader::refused, ...);  // e.g. showReplyText(result.message)
//   loader->loadPage(1);
// PagedListView wires "上一页"/"下一页" to previousPage()/nextPage() and shows hint().
class PagedLoader final : public QObject
{
    Q_OBJECT
public:
    using PageRequest = std::function<PagedRequest(int page)>;
    using ApiSource = std::function<ApiClient()>;
    // Fetches and reads one request on the worker.
    using Fetch = std::function<PagedResult(const PagedRequest &request, std::stop_token stop)>;

    explicit PagedLoader(PagedModel *model, QObject *parent = nullptr);
    ~PagedLoader() override;

    PagedModel *model() const { return m_model; }

    // The paged request of the list; its reply's "count" sets the label.
    void setPageRequest(PageRequest request);
    // Asked before each load of the paged request (first load and page steps); false stops
    // it with nothing sent, e.g. when the search box still shows its placeholder.
    void setPageGuard(std::function<bool(int page)> guard);
    // The client the requests go through, asked at each load. The session's loaders get the
    // session's (see sessionPagedLoader); without one, requests go nowhere and fail.
    void setApi(ApiSource api);
    // Which "code" counts as success for the default fetch (Usual unless set).
    void setCodeRule(ReplyCodeRule rule);
    // How the default fetch makes a row of a record (the columns' suffixes unless set).
    void setRowReader(PagedRowReader reader);
    // How requests are fetched (a platform POST read by the columns unless set): lists that
    // come from elsewhere, another host or a GET, plug in here and keep the rest.
    void setFetch(Fetch fetch);
    // Page size used for the total page count: fixed, or asked at each load (the session's).
    void setPageSize(const QString &pageSize);
    void setPageSizeSource(std::function<QString()> pageSize);
    // Clear the rows when a load starts (default true), so a refused load leaves the list
    // empty; false keeps the old rows until the new ones arrive.
    void setClearOnStart(bool clear);

    // Loads page n of the paged request. The label becomes "n/total" when the reply succeeds.
    // A page size that is not a positive integer sends nothing: the page is empty, "n/0".
    void loadPage(int page);
    // Loads another request into the same rows without touching the page label (favourites).
    void loadOnce(const PagedRequest &request);
    // The PagedList rule on the label: load the next/previous page or emit hint() with
    // "到底了亲"/"到头了亲".
    void nextPage();
    void previousPage();
    // Stops what is in flight; its result is dropped. The busy state ends.
    void cancel();

    QString pageLabel() const { return m_label; }
    bool isBusy() const { return m_busy; }
    quint64 generation() const { return m_generation; }

signals:
    void busyChanged(bool busy);
    void pageLabelChanged(const QString &label);
    // After the rows of a successful reply are in the model.
    void loaded(const vq::PagedResult &result);
    // A refused or missing reply (result.raw empty when no reply came). Rows stay as they are.
    void refused(const vq::PagedResult &result);
    // A refused page step: "到底了亲" or "到头了亲".
    void hint(const QString &text);

private:
    void start(const PagedRequest &request, int page);
    void setBusy(bool busy);
    QString currentPageSize() const;

    PagedModel *m_model;
    PageRequest m_pageRequest;
    std::function<bool(int)> m_pageGuard;
    ApiSource m_api;
    Fetch m_fetch;
    ReplyCodeRule m_codeRule = ReplyCodeRule::Usual;
    PagedRowReader m_rowReader;
    QString m_pageSize;
    std::function<QString()> m_pageSizeSource;
    bool m_clearOnStart = true;
    QString m_label;
    bool m_busy = false;
    quint64 m_generation = 0;
    std::shared_ptr<std::stop_source> m_stop;
};

} // namespace vq
