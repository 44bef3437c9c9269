// The receive page on a code's arrival: copied if asked, announced on the desktop, the clip
// played, and the console told.
#include "buyer/ReceivePage.h"

#include "buyer/CodeArrivedSound.h"
#include "buyer/TakenNumberModel.h"
#include "platform/os/DesktopNotifier.h"
#include "ui/Prompts.h"

#include <QCheckBox>
#include <QSystemTrayIcon>

namespace vq {

// The sink is held, not owned; with no sink set, onCodeArrived plays nothing.
void ReceivePage::setSoundSink(SoundSink *sink)
{
    m_soundSink = sink;
}

// Together with setTrayIcon this makes call order irrelevant: whichever of notifier and icon
// arrives second hands the icon to the notifier.
void ReceivePage::setNotifier(DesktopNotifier *notifier)
{
    m_notifier = notifier;
    if (m_notifier && m_trayIcon)
        m_notifier->setTrayIcon(m_trayIcon);
}

void ReceivePage::setTrayIcon(QSystemTrayIcon *icon)
{
    m_trayIcon = icon;
    if (m_notifier)
        m_notifier->setTrayIcon(icon);
}

// Announces only when the notify box is ticked, a notifier is set and the code is non-empty. The
// project line is left out when the row's project is empty.
void ReceivePage::announceCode(quint64 serial, const QString &code)
{
    if (!m_notifyCheck->isChecked() || !m_notifier || code.isEmpty())
        return;
    QStringList lines;
    const QString project = m_model->projectAt(m_model->rowOf(serial));
    if (!project.isEmpty())
        lines.append(QStringLiteral("项目：") + project);
    lines.append(QStringLiteral("号码：") + m_model->cellOf(serial, TakenNumberModel::Phone));
    lines.append(QStringLiteral("验证码：") + code);
    m_notifier->notify(QStringLiteral("收到验证码"), lines.join(QLatin1Char('\n')));
}

// Auto-copy, desktop announcement and sound each depend on their own checkbox, while codeArrived
// is emitted every time.
void ReceivePage::onCodeArrived(quint64 serial)
{
    const QString code = m_model->cellOf(serial, TakenNumberModel::Code);
    if (m_autoCopyCheck->isChecked() && !code.isEmpty()) {
        m_context.prompts->setClipboardText(code);
        balloon(QStringLiteral("成功复制验证码") + code);
    }
    announceCode(serial, code);
    if (m_soundCheck->isChecked() && m_soundSink)
        playCodeArrivedSound(*m_soundSink);
    emit codeArrived();
}

} // namespace vq
