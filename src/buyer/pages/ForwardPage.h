#pragma once

#include "session/AppContext.h"

#include <QWidget>

class QLineEdit;

namespace vq {

// Page "转码" of the buyer console: the settings for forwarding received codes to a chat
// window. Forwarding itself is not carried out; the only stored effect is the template,
// written to vq.ini whenever the user edits it (never by the page itself, so opening the
// console does not overwrite what the user typed last time).
class ForwardPage final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kInitialTemplate
        = QStringLiteral("【Mu-SMS测试】尊敬的客户您好！您的获取的验证码为:(x)");

    explicit ForwardPage(const AppContext &context, QWidget *parent = nullptr);

private:
    void createLayout();
    QWidget *buildModeOne();
    QWidget *buildModeTwo();

    AppContext m_context;
    QLineEdit *m_template = nullptr;
};

} // namespace vq
