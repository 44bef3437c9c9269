#pragma once

#include "session/AppContext.h"

#include <QDialog>

class QComboBox;

namespace vq {

// "配置中心": chooses how the merchant console takes in SMS (socket or modem database).
class ConfigCentreWindow final : public QDialog
{
    Q_OBJECT
public:
    explicit ConfigCentreWindow(const AppContext &context, QWidget *parent = nullptr);

private:
    AppContext m_context;
    QComboBox *m_intake = nullptr;
    bool m_loaded = false;
};

} // namespace vq
