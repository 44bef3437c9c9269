/*
 * Holds the withdrawal rules and requests, with no widgets: the amount check, the side-specific
 * path and code prompt, the post itself, and the records list's request and columns.
 * checkWithdrawalAmount uses parseMoneyCents only to judge the text; the amount that is sent is
 * the trimmed text, not the cents value.
 */
#include "account/withdraw/Withdrawal.h"

#include "platform/JsonDoc.h"

#include <QRegularExpression>

namespace vq {

std::optional<qint64> parseMoneyCents(const QString &text)
{
    // Accepts 1 to 12 whole digits and an optional dot followed by one or two digits. There is no
    // sign and no separators, and a trailing dot fails, so "5." is refused.
    static const QRegularExpression typed(QStringLiteral("^([0-9]{1,12})(?:\\.([0-9]{1,2}))?$"));
    const QRegularExpressionMatch m = typed.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // A one-digit fraction is padded on the right: "12.5" gives 1200 + 50 = 1250 cents. With no
    // fraction, the empty capture pads to "00".
    const QString fraction = m.captured(2).leftJustified(2, QLatin1Char('0'));
    // Twelve digits times 100 stays below 10^14, far inside qint64.
    return m.captured(1).toLongLong() * 100 + fraction.toLongLong();
}

AmountCheck checkWithdrawalAmount(const QString &typed)
{
    AmountCheck check;
    const QString text = typed.trimmed();
    // The placeholder text counts as empty, since the box can still show it.
    if (text.isEmpty() || text == kAmountPlaceholder) {
        check.refusal = QStringLiteral("请输入金额");
        return check;
    }
    const std::optional<qint64> cents = parseMoneyCents(text);
    if (!cents) {
        check.refusal = QStringLiteral("金额格式不正确，请输入数字（最多两位小数）");
        return check;
    }
    // Zero, including "0.00", is refused here. A negative amount never gets this far because the
    // pattern allows no sign.
    if (*cents <= 0) {
        check.refusal = kAmountAboveZeroText;
        return check;
    }
    check.accepted = true;
    check.amount = text;
    return check;
}

QString withdrawalPath(WithdrawSide side)
{
    return side == WithdrawSide::Buyer ? QStringLiteral("/api/user/t_tixian")
                                       : QStringLiteral("/api/user/tixian_vozavi");
}

QString securityPrompt(WithdrawSide side)
{
    return side == WithdrawSide::Buyer ? QStringLiteral("请输入安全码")
                                       : QStringLiteral("请输入您的安全密码");
}

QString postWithdrawal(const ApiClient &api, WithdrawSide side, QString securityCode, const QString &amount,
    std::stop_token stop)
{
    FormBody body = api.withToken();
    body.add(QStringLiteral("aqm"), securityCode)
        .add(QStringLiteral("jiage"), amount)
        .addEncoded(QStringLiteral("sign"), api.sign());
    // Overwrite our copy; nothing keeps the code after the request has gone.
    securityCode.fill(QLatin1Char(' '));
    securityCode.clear();
    // The reply's msg is returned whatever its code, so the caller shows refusals and successes
    // the same way.
    const JsonDoc reply = api.postDoc(withdrawalPath(side), body, stop);
    return reply.textAt(QStringLiteral("msg"));
}

QString withdrawalStateText(const QString &state)
{
    // Any value other than "0", "1" or "2" is shown as received.
    if (state == QLatin1String("0"))
        return QStringLiteral("提现成功");
    if (state == QLatin1String("1"))
        return QStringLiteral("等待处理");
    if (state == QLatin1String("2"))
        return QStringLiteral("拒绝提现");
    return state;
}

PagedColumns withdrawalColumns(WithdrawSide side)
{
    // Only the account column's header depends on the side; both sides read kahao.
    return {
        {QStringLiteral("序号"), 50, {}, {}},
        {QStringLiteral("用户名"), 110, QStringLiteral("].name"), {}},
        {QStringLiteral("提现金额"), 90, QStringLiteral("].money"), {}},
        {side == WithdrawSide::Buyer ? QStringLiteral("提现卡号") : QStringLiteral("USDT地址"), 260,
            QStringLiteral("].kahao"), {}},
        {QStringLiteral("提现时间"), 150, QStringLiteral("].shijian"), {}},
        {QStringLiteral("提现状态"), 80, QStringLiteral("].zt"), withdrawalStateText},
    };
}

PagedRequest withdrawalRecordsRequest(const ApiClient &api)
{
    FormBody body = api.withToken();
    body.addEncoded(QStringLiteral("sign"), api.sign());
    // Carries only the token and sign, with no page or limit field.
    return {QStringLiteral("/api/user/tixianjilu"), body};
}

} // namespace vq
