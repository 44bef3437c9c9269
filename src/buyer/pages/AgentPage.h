#pragma once

#include "session/AppContext.h"
#include "buyer/pages/AgentPicturesWindow.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace vq {

// Page "代理" of the buyer console: the invitation link, the invitation earnings and the agent
// offer with its two sample pictures.
class AgentPage final : public QWidget
{
    Q_OBJECT
public:
    explicit AgentPage(const AppContext &context, QWidget *parent = nullptr);

    void setInviteLink(const QString &link);
    // The invitation earnings, written by every balance refresh.
    void setWithdrawable(const QString &amount);

    // "复制链接": the session's invitation link to the clipboard.
    void copyInviteLink();
    // "查看图片": the sample pictures, modal over the console.
    void showPictures();
    AgentPicturesWindow *picturesWindow() const { return m_pictures; }

private:
    QWidget *buildInviteGroup();
    QWidget *buildAgentGroup();

    AppContext m_context;
    QLabel *m_inviteLink = nullptr;
    QLineEdit *m_withdrawable = nullptr;
    QPointer<AgentPicturesWindow> m_pictures;
};

} // namespace vq
