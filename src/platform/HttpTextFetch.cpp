#include "platform/HttpTextFetch.h"

#include "platform/Codecs.h"
#include "platform/HttpHeaders.h"

namespace vq {

namespace {

constexpr qsizetype kMaxHeaderChars = 5000;

} // namespace

HttpResult httpTextFetch(const HttpTextFetchArgs &args)
{
    using namespace http;

    QString headerText = args.extraHeaders;
    if (args.normaliseHeaderNames)
        headerText = normaliseHeaderNames(headerText);

    Exchange exchange;
    exchange.url = args.url.toUtf8();
    exchange.method = methodName(args.method);
    exchange.stop = args.stop;
    exchange.keepStatusLine = true;
    // The desktop stack's own defaults: 60 s to connect, 30 s without a byte, so a server
    // that accepts and never answers cannot hold a worker for ever.
    exchange.limits = TransferLimits{60'000, 30, 180'000};
    exchange.proxy = args.proxy.toUtf8();
    exchange.maxBodyBytes = args.maxBodyBytes > 0 ? args.maxBodyBytes : kTextFileBodyMax;

    const QString agent = headerValue(headerText, u"User-Agent");
    exchange.userAgent = agent.isEmpty() ? QString::fromUtf16(kDefaultUserAgent).toUtf8() : agent.toUtf8();

    const bool secure = args.url.left(8).compare(u"https://", Qt::CaseInsensitive) == 0;
    exchange.followRedirects = !args.noRedirect;
    exchange.redirectProtocols = secure ? QByteArrayLiteral("https") : QByteArrayLiteral("http");

    if (args.completeHeaders)
        headerText = completeHeaders(headerText, args.url, args.method, false);

    const QList<HeaderField> fields = headerFields(headerText);
    for (const HeaderField &field : fields) {
        if (field.name.compare(u"Cookie", Qt::CaseInsensitive) == 0 && args.cookies)
            continue; // the given cookies replace a Cookie line of the caller's
        exchange.headers.append(field);
    }
    if (args.cookies) {
        const QString value = cookieHeaderValue(*args.cookies);
        if (!value.isEmpty())
            exchange.headers.append({QStringLiteral("Cookie"), value});
    }

    exchange.body = !args.byteBody.isEmpty() ? args.byteBody : toGbk(args.body);

    const ExchangeOutcome outcome = performExchange(exchange);

    HttpResult result;
    result.transportOk = outcome.ok;
    result.tooLarge = outcome.tooLarge;
    result.status = outcome.status;
    // The bytes read so far, even when the exchange broke off; a cut-off oversize body is no
    // file's content.
    if (!outcome.tooLarge)
        result.body = outcome.body;
    result.headers = outcome.headerLines.join(QStringLiteral("\r\n")).left(kMaxHeaderChars);
    result.cookies = harvestSetCookies(outcome.headerLines);
    if (args.mergeCookies && args.cookies)
        result.cookies = mergeCookies(cookieHeaderValue(*args.cookies), result.cookies);
    return result;
}

} // namespace vq
