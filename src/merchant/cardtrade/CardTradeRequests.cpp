/*
 * Free functions that build the form bodies for the card-trade endpoints, plus small text rules
 * used when reading and checking rows. Each body starts from api.withToken(), and all but dockBody
 * end with a "sign" field. The functions keep no state, so pages call them freshly for each
 * request.
 */
#include "merchant/cardtrade/CardTradeRequests.h"

#include "platform/Codecs.h"
#include "platform/UrlEncoding.h"

#include <QRegularExpression>

namespace vq {

namespace {

// Appends "sign" from api.sign() through addEncoded and returns the same body, so callers can
// return its result directly.
FormBody &addSign(FormBody &body, const ApiClient &api)
{
    return body.addEncoded(QStringLiteral("sign"), api.sign());
}

} // namespace

QString searchFilter(const QString &boxText, const QString &placeholder)
{
    // Both the empty box and the placeholder text mean no filter. Any other text is sent
    // unchanged, including spaces.
    if (boxText.isEmpty() || boxText == placeholder)
        return QStringLiteral("全部");
    return boxText;
}

FormBody demandHallBody(const ApiClient &api, const QString &filter, int page, const QString &pageSize)
{
    FormBody body = api.withToken();
    // The filter goes through urlEncodeAlnum and is then added with addEncoded, not add.
    body.addEncoded(QStringLiteral("s"), urlEncodeAlnum(filter));
    addSign(body, api);
    // page and limit are appended after the sign field, not before it.
    body.add(QStringLiteral("page"), QString::number(page)).add(QStringLiteral("limit"), pageSize);
    return body;
}

QString demandCardTypeName(const QString &code)
{
    static const QStringList names{QStringLiteral("实卡"), QStringLiteral("虚拟"), QStringLiteral("电信"),
        QStringLiteral("移动"), QStringLiteral("联通")};
    // Only a single character from "1" to "5" is mapped. "3" gives index 2, "电信", while "12", "0"
    // and "" all give "未知".
    if (code.size() == 1 && code.at(0) >= u'1' && code.at(0) <= u'5')
        return names.at(code.at(0).unicode() - u'1');
    return QStringLiteral("未知");
}

QString bracketedProjectId(const QString &projectText)
{
    // For "abc[1234]x", open is 3 and close is 8, so mid(4, 4) gives "1234". "[]" gives an empty
    // id, and "x]y[" finds no "]" after the "[" and also gives empty.
    const qsizetype open = projectText.indexOf(u'[');
    if (open < 0)
        return {};
    const qsizetype close = projectText.indexOf(u']', open + 1);
    if (close < 0)
        return {};
    return projectText.mid(open + 1, close - open - 1);
}

bool isPositiveDecimal(const QString &text)
{
    // Accepts "12", "12.", "12.5" and ".5" after trimming. Signs, exponents and commas fail.
    static const QRegularExpression decimal(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return false;
    // Any non-zero digit makes it positive; no float rounding of long texts.
    for (const QChar c : trimmed)
        if (c >= u'1' && c <= u'9')
            return true;
    // "0", "0.00" and ".0" match the pattern but have no non-zero digit, so they are refused.
    return false;
}

std::optional<FormBody> dockBody(const ApiClient &api, const DockInput &input)
{
    const QString projectId = bracketedProjectId(input.projectText);
    bool ok = false;
    const qlonglong id = projectId.toLongLong(&ok);
    // An empty or non-numeric id fails toLongLong. "[1000]" is refused and "[1001]" passes.
    if (!ok || id <= 1000 || !isPositiveDecimal(input.reward))
        return std::nullopt;
    FormBody body = api.withToken();
    // The reward is sent as typed, untrimmed. Only isPositiveDecimal trims it for the check.
    body.add(QStringLiteral("username"), input.userName)
        .add(QStringLiteral("password"), input.password)
        .add(QStringLiteral("bs"), input.demandId)
        .add(QStringLiteral("id"), projectId)
        .add(QStringLiteral("j"), input.reward);
    return body;
}

FormBody leaveBody(const ApiClient &api, const QString &dockingCode, const QString &demandId)
{
    FormBody body = api.withToken();
    body.add(QStringLiteral("djm"), dockingCode).add(QStringLiteral("bs"), demandId);
    return addSign(body, api);
}

FormBody notDoingBody(const ApiClient &api, const QString &projectId)
{
    FormBody body = api.withToken();
    body.addEncoded(QStringLiteral("z"), QStringLiteral("111")).add(QStringLiteral("id"), projectId);
    return addSign(body, api);
}

FormBody issueBody(const ApiClient &api, const IssueInput &input)
{
    FormBody body = api.withToken();
    body.add(QStringLiteral("digit"), input.digits)
        .add(QStringLiteral("number"), input.number)
        .add(QStringLiteral("jiage"), input.value)
        .add(QStringLiteral("qz"), input.prefix);
    return addSign(body, api);
}

FormBody voucherListBody(const ApiClient &api, bool used)
{
    FormBody body = api.withToken();
    // Only the used flag varies: "1" for used, "0" for unused.
    body.addEncoded(QStringLiteral("zt"), used ? QStringLiteral("1") : QStringLiteral("0"));
    return addSign(body, api);
}

QString voucherStateName(const QString &zt)
{
    // Any value other than exactly "1", including an empty one, shows as 未使用.
    return zt == QLatin1String("1") ? QStringLiteral("已使用") : QStringLiteral("未使用");
}

QString salesLinkBase64(const QString &link)
{
    // The bytes are GBK, not UTF-8, before Base64. The platform decodes the link that way.
    return QString::fromLatin1(toGbk(link).toBase64());
}

std::optional<FormBody> salesLinkBody(const ApiClient &api, const QString &link, const QString &amount)
{
    if (!isPositiveDecimal(amount))
        return std::nullopt;
    FormBody body = api.withToken();
    // add() form-encodes: the Base64 "+", "/" and "=" arrive as sent.
    body.add(QStringLiteral("url"), salesLinkBase64(link)).add(QStringLiteral("jg"), amount.trimmed());
    return addSign(body, api);
}

QString unusedVoucherText(const QList<VoucherRow> &rows)
{
    QString text;
    for (const VoucherRow &row : rows) {
        // Only the exact text "未使用" counts, which is the text voucherStateName produces.
        if (row.state != QStringLiteral("未使用"))
            continue;
        // A row ("ABC123", "10", "未使用") gives "ABC123--10--未使用" followed by CRLF.
        text += row.code + QStringLiteral("--") + row.value + QStringLiteral("--") + row.state
            + QStringLiteral("\r\n");
    }
    return text;
}

FormBody invitationListBody(const ApiClient &api, const QString &filter, int page, const QString &pageSize)
{
    FormBody body = api.withToken();
    body.addEncoded(QStringLiteral("s"), urlEncodeAlnum(filter));
    // As in demandHallBody, page and limit follow the sign field.
    addSign(body, api);
    body.add(QStringLiteral("page"), QString::number(page)).add(QStringLiteral("limit"), pageSize);
    return body;
}

FormBody createInvitationBody(const ApiClient &api, const InvitationInput &input)
{
    FormBody body = api.withToken();
    body.add(QStringLiteral("duijiema"), input.dockingCode)
        .add(QStringLiteral("id"), input.projectId)
        .add(QStringLiteral("jg"), input.price)
        .add(QStringLiteral("yq"), input.ownName)
        .add(QStringLiteral("zs"), input.creator);
    return addSign(body, api);
}

FormBody joinPrivateBody(const ApiClient &api, const QString &key, const QString &price)
{
    FormBody body = api.withToken();
    body.add(QStringLiteral("key"), key).add(QStringLiteral("jg"), price);
    return addSign(body, api);
}

} // namespace vq
