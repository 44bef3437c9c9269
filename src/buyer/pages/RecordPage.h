#pragma once

#include <QWidget>

namespace vq {

// Page "记录" of the buyer console: the SMS record query.
class RecordPage final : public QWidget
{
    Q_OBJECT
public:
    explicit RecordPage(QWidget *parent = nullptr);
};

} // namespace vq
