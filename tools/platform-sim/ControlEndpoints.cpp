// The "/_sim/" control operations over HTTP (only with --control). Each maps one form
// POST onto a SimControl method; docs/platform-sim.md lists them.
#include "SimControl.h"
#include "SimJournal.h"
#include "SimUtil.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace vq::sim {

namespace {

// Serializes the object compactly into a JSON reply. The status defaults to 200, so a failReply
// body still goes out as 200 unless a status such as 405 or 404 is passed.
SimReply json(const QJsonObject &object, int status = 200)
{
    return SimReply::json(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

// Builds the reply for GET /_sim. The operation list is fixed text, but the fault kinds and
// setting keys are read live from SimFaults and SimControl, so those two lists track the code that
// parses them.
SimReply usage()
{
    const QJsonArray operations{
        QStringLiteral("GET /_sim/journal"),
        QStringLiteral("DELETE /_sim/journal"),
        QStringLiteral("POST /_sim/sms phone content"),
        QStringLiteral("POST /_sim/numbers merchant phones [replace]"),
        QStringLiteral("POST /_sim/text path body"),
        QStringLiteral("POST /_sim/reply path body [status] [content_type] [times]"),
        QStringLiteral("POST /_sim/fault path kind [ms] [times]"),
        QStringLiteral("POST /_sim/fault/clear [path]"),
        QStringLiteral(
            "POST /_sim/account username password role [balance] [withdrawable] [security_code] [payout]"),
        QStringLiteral("POST /_sim/setting key value"),
        QStringLiteral("POST /_sim/link phone [format] [content] [mode normal|hang|error|redirect] [target]"),
    };
    return json(okReply(QStringLiteral("vq-platform-sim control"),
        QJsonObject{{QStringLiteral("operations"), operations},
            {QStringLiteral("fault_kinds"), QJsonArray::fromStringList(SimFaults::kindNames())},
            {QStringLiteral("settings"), QJsonArray::fromStringList(SimControl::settingKeys())}}));
}

// Returns the parsed integer, or fallback when parsing fails. For example "3" gives 3, while "",
// "2.5" and "x" all give fallback. An optional form field that is left out or mistyped therefore
// quietly takes its default.
int intOr(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

// Matches request paths exactly. The journal path is checked before the method test because it
// takes GET and DELETE. /_sim with or without the slash answers any method. Every other path needs
// POST. Rejected requests answer with the failReply body and status 200; only a wrong method (405)
// or an unknown path (404) changes the status.
SimReply SimControl::handleHttp(const SimRequest &request)
{
    const QByteArray &path = request.path;
    if (path == "/_sim/journal") {
        if (request.method == "GET")
            return SimReply::json(m_journal.toJson());
        if (request.method == "DELETE") {
            clearJournal();
            return json(okReply(QStringLiteral("journal cleared")));
        }
        return json(failReply(QStringLiteral("use GET or DELETE")), 405);
    }
    if (path == "/_sim" || path == "/_sim/")
        return usage();
    if (request.method != "POST")
        return json(failReply(QStringLiteral("use POST with a form body")), 405);

    // The form body is parsed once here, and value(name) looks a field up by its Latin-1 name for
    // every operation below.
    const SimForm form = SimForm::fromBody(request.content);
    const auto value = [&form](const char *name) { return form.value(QString::fromLatin1(name)); };

    if (path == "/_sim/sms") {
        // Calls the SimControl deliverSms overload, which takes only phone and content. The data
        // object always carries matched, order_id and yanzhengma, even when no order matched.
        const SmsDelivery delivery = deliverSms(value("phone"), value("content"));
        QJsonObject reply = delivery.matched ? okReply(delivery.message) : failReply(delivery.message);
        reply.insert(QStringLiteral("data"),
            QJsonObject{{QStringLiteral("matched"), delivery.matched},
                {QStringLiteral("order_id"), delivery.orderId},
                {QStringLiteral("yanzhengma"), delivery.code}});
        return json(reply);
    }
    if (path == "/_sim/numbers") {
        // Any nonzero integer in replace switches to replace mode. "1" replaces, while "", "yes"
        // or "true" parse to the fallback 0 and do not. A negative count is how putOnline reports
        // an unknown merchant.
        const int count
            = putOnline(value("merchant"), commaItems(value("phones")), intOr(value("replace"), 0) != 0);
        if (count < 0)
            return json(failReply(QStringLiteral("unknown merchant")));
        return json(okReply(QStringLiteral("online"), QJsonObject{{QStringLiteral("count"), count}}));
    }
    if (path == "/_sim/text") {
        if (!setTextFile(value("path"), value("body").toUtf8()))
            return json(
                failReply(QStringLiteral("path must be /yuming.txt, /banben.txt or /kashangbanben.txt")));
        return json(okReply(QStringLiteral("text file set")));
    }
    if (path == "/_sim/reply") {
        // status defaults to 200 and times to 1. The content type is overridden only when a
        // non-empty content_type field is sent; otherwise SimReply::json's own content type stays.
        SimReply canned = SimReply::json(value("body").toUtf8(), intOr(value("status"), 200));
        if (!value("content_type").isEmpty())
            canned.contentType = value("content_type").toUtf8();
        setNextReply(value("path").toUtf8(), canned, intOr(value("times"), 1));
        return json(okReply(QStringLiteral("reply set")));
    }
    if (path == "/_sim/fault") {
        // Both a recognised kind name and a non-empty path are required. ms and times default to 0
        // when absent or non-numeric.
        const std::optional<FaultKind> kind = SimFaults::kindFromName(value("kind"));
        if (!kind || value("path").isEmpty())
            return json(
                failReply(QStringLiteral("need path and kind (%1)").arg(SimFaults::kindNames().join(u','))));
        setFault(value("path").toUtf8(), SimFault{*kind, intOr(value("ms"), 0), intOr(value("times"), 0)});
        return json(okReply(QStringLiteral("fault set")));
    }
    if (path == "/_sim/fault/clear") {
        // An empty or missing path is passed through to clearFaults unchanged.
        clearFaults(value("path").toUtf8());
        return json(okReply(QStringLiteral("faults cleared")));
    }
    if (path == "/_sim/account") {
        NewAccount account;
        account.username = value("username");
        account.password = value("password");
        // Only the exact role text "merchant" makes a merchant; any other value, including an
        // empty one, gives a buyer. A balance or withdrawable that does not parse becomes 0.
        account.merchant = value("role") == QLatin1String("merchant");
        account.balance = parseMoney(value("balance")).value_or(0);
        account.withdrawable = parseMoney(value("withdrawable")).value_or(0);
        account.securityCode = value("security_code");
        account.payoutAccount = value("payout");
        if (account.username.isEmpty() || account.password.isEmpty())
            return json(failReply(QStringLiteral("need username and password")));
        const qint64 id = createAccount(account);
        // createAccount signals a duplicate username by returning id 0.
        if (id == 0)
            return json(failReply(QStringLiteral("username taken")));
        return json(okReply(QStringLiteral("account created"), QJsonObject{{QStringLiteral("id"), id}}));
    }
    if (path == "/_sim/setting") {
        if (!setSetting(value("key"), value("value")))
            return json(failReply(QStringLiteral("unknown key; one of %1").arg(settingKeys().join(u','))));
        return json(okReply(QStringLiteral("setting stored")));
    }
    if (path == "/_sim/link") {
        LinkPageChange change;
        // Only fields actually present in the form are copied into change. A field that is left
        // out stays unset, while a field sent empty is set to the empty string. A format that is
        // present but non-numeric becomes 1.
        if (form.has(QStringLiteral("format")))
            change.format = intOr(value("format"), 1);
        for (auto [name, field] : {std::pair{"content", &change.content}, std::pair{"mode", &change.mode},
                 std::pair{"target", &change.target}})
            if (form.has(QString::fromLatin1(name)))
                *field = value(name);
        const QString token = setLinkPage(value("phone"), change);
        // The URL is built from the request's own Host, so it points back at whatever host and
        // port the caller used.
        return json(okReply(QStringLiteral("link page set"),
            QJsonObject{{QStringLiteral("token"), token},
                {QStringLiteral("url"),
                    QString(QStringLiteral("http://") + QString::fromLatin1(request.host())
                        + QStringLiteral("/get_msg?token=") + token)}}));
    }
    // Reached by any POST to a /_sim/ path not matched above.
    return json(failReply(QStringLiteral("unknown control operation")), 404);
}

} // namespace vq::sim
