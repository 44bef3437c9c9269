/*
 * Implements the Prompts interface by appending one Record per call to the public records list,
 * each tagged with a kind string. Questions and input boxes are answered from the queues filled by
 * answerNext and inputNext, which fall back to yes and to an accepted empty input when a queue is
 * empty; texts and last then filter the records by kind for assertions.
 */
#include "support/RecordingPrompts.h"

namespace vq::test {

void RecordingPrompts::information(QWidget *, const QString &text)
{
    records.append({QStringLiteral("information"), text, {}, false});
}

bool RecordingPrompts::askOkCancel(QWidget *, const QString &text)
{
    records.append({QStringLiteral("okCancel"), text, {}, false});
    // askOkCancel and askYesNo share one answer queue, so queued answers are consumed in call
    // order whatever the question's kind.
    return m_answers.isEmpty() ? true : m_answers.takeFirst();
}

bool RecordingPrompts::askYesNo(QWidget *, const QString &text)
{
    records.append({QStringLiteral("yesNo"), text, {}, false});
    return m_answers.isEmpty() ? true : m_answers.takeFirst();
}

Prompts::Input RecordingPrompts::inputText(QWidget *, const QString &title, const QString &prompt, bool masked,
                                           const QString &)
{
    // The prompt goes into text and the title into title; the initial value is not recorded.
    records.append({QStringLiteral("input"), prompt, title, masked});
    if (m_inputs.isEmpty())
        return {QString(), true};
    const Input input = m_inputs.takeFirst();
    // A declined input always returns empty text, so inputNext("abc", false) yields {"", false}.
    return {input.accepted ? input.text : QString(), input.accepted};
}

void RecordingPrompts::balloonTip(QWidget *, const QString &text)
{
    records.append({QStringLiteral("balloon"), text, {}, false});
}

void RecordingPrompts::setClipboardText(const QString &text)
{
    records.append({QStringLiteral("clipboard"), text, {}, false});
}

void RecordingPrompts::openUrl(const QString &url)
{
    records.append({QStringLiteral("url"), url, {}, false});
}


QStringList RecordingPrompts::texts(const QString &kind) const
{
    QStringList list;
    for (const Record &r : records)
        if (r.kind == kind)
            list << r.text;
    return list;
}

// Returns an empty string when nothing of that kind was recorded.
QString RecordingPrompts::last(const QString &kind) const
{
    const QStringList list = texts(kind);
    return list.isEmpty() ? QString() : list.last();
}

} // namespace vq::test
