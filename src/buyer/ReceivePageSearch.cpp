// The receive page's filters and project search: the take request built from the controls,
// and the project combo filled by a search or with the buyer's dedicated channels.
#include "buyer/ReceivePage.h"

#include "session/SessionState.h"
#include "buyer/DedicatedChannels.h"
#include "buyer/NumberActions.h"
#include "platform/Background.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace vq {

bool ReceivePage::numberSpecified() const
{
    // An emptied box asks for no particular number, like the placeholder does.
    const QString text = m_number->text();
    return text != kNumberPlaceholder && !text.isEmpty();
}

QString ReceivePage::currentProjectId() const
{
    // The id travels as item data: a project name may itself hold brackets.
    const QVariant id = m_projects->currentData();
    return id.isValid() ? QString::number(id.toLongLong()) : QString();
}

TakeRequest ReceivePage::currentTakeRequest() const
{
    TakeRequest request;
    request.region = regionFilter(m_region->currentText());
    request.operatorName = operatorFilter(m_operator->currentText());
    request.projectId = currentProjectId();
    request.phone = numberSpecified() ? m_number->text() : QString();
    request.cardType = cardTypeFilter(m_cardType->currentText());
    return request;
}

void ReceivePage::searchProjectCombo()
{
    const QString text = m_projectSearch->text();
    if (text == kSearchPlaceholder || text.isEmpty()) {
        message(QStringLiteral("请输入项目名称"));
        return;
    }
    runComboSearch(text, false, m_projectSearchButton);
}

void ReceivePage::loadChannelCombo()
{
    runComboSearch(QStringLiteral("专属"), true, m_channelButton);
}

void ReceivePage::runComboSearch(const QString &text, bool channels, QPushButton *button)
{
    button->setEnabled(false);
    m_projects->clear();
    const quint64 generation = ++m_searchGeneration;
    // One combo search at a time: Enter or the other button may start a new one while the
    // last is in flight, so the older one is stopped and its result dropped; the newest wins.
    if (m_searchStop)
        m_searchStop->request_stop();
    auto searchStop = std::make_shared<std::stop_source>();
    m_searchStop = searchStop;
    const QString pageSize = SessionState::current().pageSize;
    runInBackground(
        this,
        [api = sessionApi(), text, pageSize, searchStop](std::stop_token shutdown) {
            std::stop_callback onShutdown(shutdown, [searchStop] { searchStop->request_stop(); });
            return vq::searchProjectCombo(api, text, pageSize, searchStop->get_token());
        },
        [this, generation, channels](const ProjectSearchReply &reply) {
            if (generation != m_searchGeneration)
                return;
            m_searchStop.reset();
            // The newest search gives back both buttons (an older one may have been the other).
            m_projectSearchButton->setEnabled(true);
            m_channelButton->setEnabled(true);
            if (reply.succeeded) {
                for (const ProjectChoice &project : reply.projects) {
                    if (channels && project.id == QStringLiteral("对接码"))
                        continue;
                    bool numeric = false;
                    const qlonglong id = project.id.toLongLong(&numeric);
                    m_projects->addItem(channels ? channelComboText(project.name, project.id) : project.itemText(),
                        numeric ? QVariant(id) : QVariant());
                }
            } else {
                message(channels ? QStringLiteral("搜索失败") : reply.raw);
            }
            if (m_projects->count() > 0)
                m_projects->setCurrentIndex(0);
            emit projectComboFilled();
        });
}

void ReceivePage::searchProjects(const QString &text)
{
    m_projectSearch->setText(text);
    searchProjectCombo();
}

} // namespace vq
