#pragma once

#include "session/AppContext.h"

#include <QWidget>

namespace vq {

class RecordPanel;

// Page "记录" of the buyer console: the SMS record query.
class RecordPage final : public QWidget
{
    Q_OBJECT
public:
    explicit RecordPage(const AppContext &context, QWidget *parent = nullptr);

    RecordPanel *panel() const { return m_panel; }

private:
    RecordPanel *m_panel = nullptr;
};

} // namespace vq
