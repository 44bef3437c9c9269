/*
 * Turns list replies into rows and runs paged loads for a PagedModel. readPagedReply runs on the
 * worker: it parses one reply, decides success by the chosen code rule and makes one text list per
 * record, either from the column suffixes or from a row reader. PagedLoader builds the request on
 * the GUI thread and runs it with runInBackground. It then applies the rows and the page label
 * back on the GUI thread. Each start cancels the previous load and bumps m_generation, so a late
 * reply from an older load is dropped.
 */
#include "platform/paged/PagedLoader.h"

#include "platform/Background.h"
#include "platform/JsonDoc.h"
#include "platform/PagedList.h"

namespace vq {

namespace {

// Usual and NumberZeroOnly defer to ReplyEnvelope; AnyCode accepts every document that parsed.
bool replySucceeded(const JsonDoc &doc, ReplyCodeRule rule)
{
    switch (rule) {
    case ReplyCodeRule::NumberZeroOnly:
        return ReplyEnvelope::succeededStrict(doc);
    case ReplyCodeRule::AnyCode:
        return true;
    case ReplyCodeRule::Usual:
        break;
    }
    return ReplyEnvelope::succeeded(doc);
}

} // namespace

PagedResult readPagedReply(const QString &replyText, const PagedColumns &columns, ReplyCodeRule rule,
    const PagedRowReader &rowReader)
{
    PagedResult result;
    result.raw = replyText;
    JsonDoc doc;
    // A reply that is not JSON leaves succeeded false and no rows, but raw already holds the text,
    // so a refused() handler can still show it.
    if (!doc.parse(replyText))
        return result;
    result.succeeded = replySucceeded(doc, rule);
    result.message = doc.textAt(QStringLiteral("msg"));
    bool ok = false;
    // A missing or non-numeric count becomes 0.
    const qint64 count = doc.textAt(QStringLiteral("count")).toLongLong(&ok);
    result.count = ok ? count : 0;
    // msg and count are filled even for a refusal, so the caller can show the reason.
    if (!result.succeeded)
        return result;
    const int records = doc.countAt(QStringLiteral("data"));
    result.rows.reserve(records);
    // Serial columns have no field in the reply, so this list lines up with the value positions
    // PagedModel uses: one text per non-serial column, in column order.
    QStringList suffixes;
    for (const PagedColumn &column : columns) {
        if (!column.isSerial())
            suffixes.append(column.suffix);
    }
    for (int i = 0; i < records; ++i) {
        // The element path is left open, e.g. "data[3", so a suffix such as "]['id']" completes
        // it.
        const QString element = QStringLiteral("data[") + QString::number(i);
        if (rowReader) {
            result.rows.append(rowReader(doc, element));
            continue;
        }
        QStringList row;
        row.reserve(suffixes.size());
        for (const QString &suffix : suffixes)
            row.append(doc.textAt(element + suffix));
        result.rows.append(std::move(row));
    }
    return result;
}

PagedLoader::PagedLoader(PagedModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{ }

PagedLoader::~PagedLoader()
{
    if (m_stop)
        m_stop->request_stop();
}

void PagedLoader::setPageRequest(PageRequest request)
{
    m_pageRequest = std::move(request);
}

void PagedLoader::setPageGuard(std::function<bool(int page)> guard)
{
    m_pageGuard = std::move(guard);
}

void PagedLoader::setApi(ApiSource api)
{
    m_api = std::move(api);
}

void PagedLoader::setCodeRule(ReplyCodeRule rule)
{
    m_codeRule = rule;
}

void PagedLoader::setRowReader(PagedRowReader reader)
{
    m_rowReader = std::move(reader);
}

void PagedLoader::setFetch(Fetch fetch)
{
    m_fetch = std::move(fetch);
}

void PagedLoader::setPageSize(const QString &pageSize)
{
    m_pageSize = pageSize;
    m_pageSizeSource = nullptr;
}

void PagedLoader::setPageSizeSource(std::function<QString()> pageSize)
{
    m_pageSizeSource = std::move(pageSize);
}

void PagedLoader::setClearOnStart(bool clear)
{
    m_clearOnStart = clear;
}

void PagedLoader::loadPage(int page)
{
    if (!m_pageRequest || (m_pageGuard && !m_pageGuard(page)))
        return;
    // Probing with a count of 1 asks only whether the current page size yields any page at all.
    if (totalPages(1, currentPageSize()) == 0) {
        // No positive page size: nothing sensible to ask for, so show an empty page.
        cancel();
        m_model->clear();
        m_label = vq::pageLabel(page, 0);
        emit pageLabelChanged(m_label);
        PagedResult empty;
        empty.succeeded = true;
        emit loaded(empty);
        return;
    }
    // The request is built now, on the GUI thread, from the controls as they are at this moment.
    start(m_pageRequest(page), page);
}

void PagedLoader::loadOnce(const PagedRequest &request)
{
    // Page 0 marks a load that leaves the page label alone, because the completion sets the label
    // only for page > 0.
    start(request, 0);
}

void PagedLoader::nextPage()
{
    // The next page is derived from the current label text, not from a stored page number.
    const PageMove move = vq::nextPage(m_label);
    if (move.step == PageStep::Load)
        loadPage(move.page);
    else
        emit hint(pageAtEndText);
}

void PagedLoader::previousPage()
{
    const PageMove move = vq::previousPage(m_label);
    if (move.step == PageStep::Load)
        loadPage(move.page);
    else
        emit hint(pageAtStartText);
}

void PagedLoader::cancel()
{
    // The generation is bumped first, so a completion already queued for the GUI thread sees a
    // mismatch and drops its result.
    ++m_generation;
    if (m_stop)
        m_stop->request_stop();
    m_stop.reset();
    setBusy(false);
}

void PagedLoader::start(const PagedRequest &request, int page)
{
    // The newest load wins: the one before it is stopped, and its result dropped by generation.
    cancel();
    // The generation is captured for this load's completion to compare against when it arrives.
    const quint64 generation = m_generation;
    auto stop = std::make_shared<std::stop_source>();
    m_stop = stop;
    if (m_clearOnStart)
        m_model->clear();
    setBusy(true);

    // The client is fetched on the GUI thread. Without an ApiSource, the client has an empty base
    // URL, and the load ends in refused().
    const ApiClient api = m_api ? m_api() : ApiClient(QString(), QString());
    // The page size is captured at start, so the total page count uses the size the request was
    // made with, even if the source changes before the reply.
    const QString pageSize = currentPageSize();
    runInBackground(
        this,
        [api, request, stop, fetch = m_fetch, rule = m_codeRule, reader = m_rowReader,
            columns = m_model->columns()](std::stop_token shutdown) {
            // A pool shutdown is forwarded to this load's own stop source, so either cancel() or a
            // shutdown stops the fetch.
            std::stop_callback onShutdown(shutdown, [stop] { stop->request_stop(); });
            if (fetch)
                return fetch(request, stop->get_token());
            return readPagedReply(
                api.post(request.path, request.body, stop->get_token()), columns, rule, reader);
        },
        [this, generation, page, pageSize](PagedResult result) {
            // A result from a superseded load is dropped without touching the rows, the label or
            // the busy state.
            if (generation != m_generation)
                return;
            m_stop.reset();
            if (result.succeeded) {
                m_model->setRows(result.rows);
                // Only a page load sets the label; its total is derived from the reply's count and
                // the page size captured at start.
                if (page > 0) {
                    m_label = vq::pageLabel(page, totalPages(result.count, pageSize));
                    emit pageLabelChanged(m_label);
                }
                // Busy ends before loaded() is emitted, so handlers see an idle loader.
                setBusy(false);
                emit loaded(result);
            } else {
                setBusy(false);
                emit refused(result);
            }
        });
}

QString PagedLoader::currentPageSize() const
{
    // A page-size source, when set, wins over the fixed size; setPageSize clears the source, so
    // the last setter called decides.
    return m_pageSizeSource ? m_pageSizeSource() : m_pageSize;
}

void PagedLoader::setBusy(bool busy)
{
    // Only a real change emits busyChanged, so repeated cancel() calls stay quiet.
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

} // namespace vq
